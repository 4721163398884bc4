#include "platform/folder/raw/raw_library.h"

#include <fmt/format.h>

#include "platform/folder/shared_library.h"

namespace keepframe::platform::folder {
namespace {

// The soname of the LibRaw the headers above belong to; its structures are
// read directly, so no other release will do.
constexpr const char* kSoname = "libraw_r.so.20";

Result<RawLibrary> load() {
  auto shared = SharedLibrary::open(kSoname);
  if (!shared) return shared.error();
  RawLibrary lib{};
  shared->bind(lib.versionNumber, "libraw_versionNumber");
  shared->bind(lib.init, "libraw_init");
  shared->bind(lib.close, "libraw_close");
  shared->bind(lib.strerror, "libraw_strerror");
  shared->bind(lib.set_dataerror_handler, "libraw_set_dataerror_handler");
  shared->bind(lib.open_file, "libraw_open_file");
  shared->bind(lib.adjust_sizes_info_only, "libraw_adjust_sizes_info_only");
  shared->bind(lib.unpack, "libraw_unpack");
  shared->bind(lib.unpack_thumb, "libraw_unpack_thumb");
  shared->bind(lib.dcraw_process, "libraw_dcraw_process");
  shared->bind(lib.dcraw_make_mem_image, "libraw_dcraw_make_mem_image");
  shared->bind(lib.dcraw_make_mem_thumb, "libraw_dcraw_make_mem_thumb");
  shared->bind(lib.dcraw_clear_mem, "libraw_dcraw_clear_mem");
  if (auto bound = shared->allBound(); !bound) return bound.error();
  // Major and minor must match: the structures change between them.
  if (lib.versionNumber() >> 8 != LIBRAW_VERSION >> 8) {
    return errorf("{} is release {:#x}, not {:#x}", kSoname, lib.versionNumber(), LIBRAW_VERSION);
  }
  return lib;
}

}  // namespace

Result<const RawLibrary*> rawLibrary() {
  static const Result<RawLibrary> library = load();
  if (!library) return library.error();
  return &*library;
}

}  // namespace keepframe::platform::folder
