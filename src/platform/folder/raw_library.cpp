#include "platform/folder/raw_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace keepframe::platform::folder {
namespace {

// The soname of the LibRaw the headers above belong to; its structures are
// read directly, so no other release will do.
constexpr const char* kSoname = "libraw_r.so.20";

Result<RawLibrary> load() {
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return errorf("cannot load {}: {}", kSoname, dlerror());
  RawLibrary lib{};
  const char* missing = nullptr;
  auto bind = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    if (!function && !missing) missing = name;
  };
  bind(lib.versionNumber, "libraw_versionNumber");
  bind(lib.init, "libraw_init");
  bind(lib.close, "libraw_close");
  bind(lib.strerror, "libraw_strerror");
  bind(lib.set_dataerror_handler, "libraw_set_dataerror_handler");
  bind(lib.open_file, "libraw_open_file");
  bind(lib.adjust_sizes_info_only, "libraw_adjust_sizes_info_only");
  bind(lib.unpack, "libraw_unpack");
  bind(lib.unpack_thumb, "libraw_unpack_thumb");
  bind(lib.dcraw_process, "libraw_dcraw_process");
  bind(lib.dcraw_make_mem_image, "libraw_dcraw_make_mem_image");
  bind(lib.dcraw_make_mem_thumb, "libraw_dcraw_make_mem_thumb");
  bind(lib.dcraw_clear_mem, "libraw_dcraw_clear_mem");
  if (missing) return errorf("{} has no {}", kSoname, missing);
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
