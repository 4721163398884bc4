/*
 * Opens a shared library with dlopen, resolving all symbols immediately, and turns a failed load
 * or the first unresolved symbol into an error.
 */
#include "platform/folder/shared_library.h"

#include <fmt/format.h>

namespace keepframe::platform::folder {

Result<SharedLibrary> SharedLibrary::open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return errorf("cannot load {}: {}", soname, dlerror());
  return SharedLibrary(soname, handle);
}

Result<void> SharedLibrary::allBound() const {
  if (missing_) return errorf("{} has no {}", soname_, missing_);
  return {};
}

}  // namespace keepframe::platform::folder
