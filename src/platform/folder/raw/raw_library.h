#pragma once

#include <libraw/libraw.h>

#include "base/error.h"

namespace keepframe::platform::folder {

// LibRaw (its thread-safe build), opened on first use like libvips: linked
// at start-up it would cost every command its load, and that of OpenMP and
// LittleCMS, while only RAW files need it.
struct RawLibrary {
  decltype(&::libraw_versionNumber) versionNumber;
  decltype(&::libraw_init) init;
  decltype(&::libraw_close) close;
  decltype(&::libraw_strerror) strerror;
  decltype(&::libraw_set_dataerror_handler) set_dataerror_handler;
  decltype(&::libraw_open_file) open_file;
  decltype(&::libraw_adjust_sizes_info_only) adjust_sizes_info_only;
  decltype(&::libraw_unpack) unpack;
  decltype(&::libraw_unpack_thumb) unpack_thumb;
  decltype(&::libraw_dcraw_process) dcraw_process;
  decltype(&::libraw_dcraw_make_mem_image) dcraw_make_mem_image;
  decltype(&::libraw_dcraw_make_mem_thumb) dcraw_make_mem_thumb;
  decltype(&::libraw_dcraw_clear_mem) dcraw_clear_mem;
};

// The library, loaded once for the process; the error says why it could
// not be (the same on every call).
Result<const RawLibrary*> rawLibrary();

}  // namespace keepframe::platform::folder
