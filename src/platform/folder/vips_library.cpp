/*
 * Loads libvips at run time, binds every function the folder library calls, and checks that the
 * loaded library matches the headers it was compiled against. load opens the shared object, fills
 * each member of a VipsLibrary through one binding lambda, then initialises libvips, sets one
 * worker thread, silences its warnings and sets its operation cache to zero. vipsLibrary keeps the
 * outcome of the first load in a function-local static, so later calls get the same table or the
 * same error without loading again.
 */
#include "platform/folder/vips_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace keepframe::platform::folder {
namespace {

// The soname of libvips 8, which the headers above belong to.
constexpr const char* kSoname = "libvips.so.42";

Result<VipsLibrary> load() {
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return errorf("cannot load {}: {}", kSoname, dlerror());
  VipsLibrary lib{};
  const char* missing = nullptr;
  // Casts the dlsym result to the member's own pointer type, so each member's declaration decides
  // the signature the symbol is called with.
  auto bind = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    // Only the first unbound name is kept, so the error names one missing function, while binding
    // still runs through the rest.
    if (!function && !missing) missing = name;
  };
  bind(lib.version, "vips_version");
  bind(lib.init, "vips_init");
  bind(lib.concurrency_set, "vips_concurrency_set");
  bind(lib.cache_set_max, "vips_cache_set_max");
  bind(lib.error_buffer, "vips_error_buffer");
  bind(lib.error_clear, "vips_error_clear");
  bind(lib.error, "vips_error");
  bind(lib.image_new_from_file, "vips_image_new_from_file");
  bind(lib.image_get_string, "vips_image_get_string");
  bind(lib.image_get_typeof, "vips_image_get_typeof");
  bind(lib.image_get_width, "vips_image_get_width");
  bind(lib.image_get_height, "vips_image_get_height");
  bind(lib.image_get_orientation_swap, "vips_image_get_orientation_swap");
  bind(lib.image_hasalpha, "vips_image_hasalpha");
  bind(lib.image_guess_interpretation, "vips_image_guess_interpretation");
  bind(lib.image_copy_memory, "vips_image_copy_memory");
  bind(lib.image_new_from_memory_copy, "vips_image_new_from_memory_copy");
  bind(lib.rot, "vips_rot");
  bind(lib.array_double_new, "vips_array_double_new");
  bind(lib.area_unref, "vips_area_unref");
  bind(lib.flatten, "vips_flatten");
  bind(lib.colourspace, "vips_colourspace");
  bind(lib.cast_uchar, "vips_cast_uchar");
  bind(lib.extract_band, "vips_extract_band");
  bind(lib.extract_area, "vips_extract_area");
  bind(lib.avg, "vips_avg");
  bind(lib.jpegload, "vips_jpegload");
  bind(lib.jpegload_buffer, "vips_jpegload_buffer");
  bind(lib.heifload, "vips_heifload");
  bind(lib.thumbnail, "vips_thumbnail");
  bind(lib.thumbnail_image, "vips_thumbnail_image");
  bind(lib.jpegsave_buffer, "vips_jpegsave_buffer");
  bind(lib.pngsave_buffer, "vips_pngsave_buffer");
  bind(lib.heifsave_buffer, "vips_heifsave_buffer");
  bind(lib.webpsave_buffer, "vips_webpsave_buffer");
  if (missing) return errorf("{} has no {}", kSoname, missing);

  // What VIPS_INIT checks: the library's ABI is the one compiled against.
  if (lib.version(3) - lib.version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE) {
    // The current interface number minus its age is the ABI number; it must equal the one the
    // headers define.
    return errorf("{} has ABI version {}, not {}", kSoname, lib.version(3) - lib.version(5),
                  VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE);
  }
  // The failure message comes from libvips' own error buffer.
  if (lib.init("keepframe") != 0) return errorf("cannot start libvips: {}", lib.error_buffer());
  lib.concurrency_set(1);
  // A damaged file is reported as its asset's error; libvips' own warnings
  // about it would only clutter the terminal.
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                    nullptr);
  lib.cache_set_max(0);
  return lib;
}

}  // namespace

Result<const VipsLibrary*> vipsLibrary() {
  // Initialised once, thread-safely, on the first call; a failed load is stored too and returned
  // on every call, never retried.
  static const Result<VipsLibrary> library = load();
  if (!library) return library.error();
  // Points into the static, so it stays valid for the rest of the program.
  return &*library;
}

}  // namespace keepframe::platform::folder
