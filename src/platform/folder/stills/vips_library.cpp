/*
 * Loads libvips at run time, binds the functions VipsLibrary holds and starts the library.
 * vipsLibrary keeps the outcome, success or error, in a function-local static, so only the first
 * call loads anything and every later call returns the same pointer or the same error. Loading
 * fails on a missing symbol, an ABI that differs from the headers', or a failing vips_init.
 */
#include "platform/folder/stills/vips_library.h"

#include <fmt/format.h>

#include "platform/folder/shared_library.h"

namespace keepframe::platform::folder {
namespace {

// The soname of libvips 8, which the headers above belong to.
constexpr const char* kSoname = "libvips.so.42";

Result<VipsLibrary> loadVipsLibrary() {
  auto shared = SharedLibrary::open(kSoname);
  if (!shared) return shared.error();
  VipsLibrary lib{};
  shared->bind(lib.version, "vips_version");
  shared->bind(lib.init, "vips_init");
  shared->bind(lib.concurrency_set, "vips_concurrency_set");
  shared->bind(lib.cache_set_max, "vips_cache_set_max");
  shared->bind(lib.error_buffer, "vips_error_buffer");
  shared->bind(lib.error_clear, "vips_error_clear");
  shared->bind(lib.error, "vips_error");
  shared->bind(lib.image_new_from_file, "vips_image_new_from_file");
  shared->bind(lib.image_get_string, "vips_image_get_string");
  shared->bind(lib.image_get_typeof, "vips_image_get_typeof");
  shared->bind(lib.image_get_width, "vips_image_get_width");
  shared->bind(lib.image_get_height, "vips_image_get_height");
  shared->bind(lib.image_get_orientation_swap, "vips_image_get_orientation_swap");
  shared->bind(lib.image_hasalpha, "vips_image_hasalpha");
  shared->bind(lib.image_guess_interpretation, "vips_image_guess_interpretation");
  shared->bind(lib.image_copy_memory, "vips_image_copy_memory");
  shared->bind(lib.image_new_from_memory_copy, "vips_image_new_from_memory_copy");
  shared->bind(lib.rot, "vips_rot");
  shared->bind(lib.array_double_new, "vips_array_double_new");
  shared->bind(lib.area_unref, "vips_area_unref");
  shared->bind(lib.flatten, "vips_flatten");
  shared->bind(lib.colourspace, "vips_colourspace");
  shared->bind(lib.cast_uchar, "vips_cast_uchar");
  shared->bind(lib.extract_band, "vips_extract_band");
  shared->bind(lib.extract_area, "vips_extract_area");
  shared->bind(lib.avg, "vips_avg");
  shared->bind(lib.jpegload, "vips_jpegload");
  shared->bind(lib.jpegload_buffer, "vips_jpegload_buffer");
  shared->bind(lib.heifload, "vips_heifload");
  shared->bind(lib.thumbnail, "vips_thumbnail");
  shared->bind(lib.thumbnail_image, "vips_thumbnail_image");
  shared->bind(lib.jpegsave_buffer, "vips_jpegsave_buffer");
  shared->bind(lib.pngsave_buffer, "vips_pngsave_buffer");
  shared->bind(lib.heifsave_buffer, "vips_heifsave_buffer");
  shared->bind(lib.webpsave_buffer, "vips_webpsave_buffer");
  // This is checked after every bind so that the error names the first missing symbol. The calls
  // below use the pointers without further checks.
  if (auto bound = shared->allBound(); !bound) return bound.error();

  // What VIPS_INIT checks: the library's ABI is the one compiled against.
  if (lib.version(3) - lib.version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE) {
    return errorf("{} has ABI version {}, not {}", kSoname, lib.version(3) - lib.version(5),
                  VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE);
  }
  if (lib.init("keepframe") != 0) return errorf("cannot start libvips: {}", lib.error_buffer());
  // libvips' worker threads per operation are limited to one.
  lib.concurrency_set(1);
  // A damaged file is reported as its asset's error; libvips' own warnings
  // about it would only clutter the terminal.
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                    nullptr);
  // With the operation cache at zero, libvips keeps no finished operations and their images after
  // use.
  lib.cache_set_max(0);
  return lib;
}

}  // namespace

Result<const VipsLibrary*> vipsLibrary() {
  // The static is initialized on the first call only, so a failed load is not retried.
  static const Result<VipsLibrary> library = loadVipsLibrary();
  if (!library) return library.error();
  return &*library;
}

}  // namespace keepframe::platform::folder
