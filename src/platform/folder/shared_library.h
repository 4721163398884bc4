#pragma once

#include <dlfcn.h>

#include "base/error.h"

namespace keepframe::platform::folder {

// A library opened at run time rather than linked, so that only the
// commands that need it pay for loading it. Opened once with RTLD_NOW |
// RTLD_LOCAL and never closed: the program uses it until it ends.
class SharedLibrary {
 public:
  static Result<SharedLibrary> open(const char* soname);

  // Points `function` at the library's symbol `name`; the first symbol
  // that is missing is remembered for allBound.
  template <class Function>
  void bind(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle_, name));
    if (!function && !missing_) missing_ = name;
  }

  // "<soname> has no <symbol>" when a bound symbol was missing.
  Result<void> allBound() const;

  const char* soname() const { return soname_; }

 private:
  SharedLibrary(const char* soname, void* handle) : soname_(soname), handle_(handle) {}

  const char* soname_;
  void* handle_;
  const char* missing_ = nullptr;
};

}  // namespace keepframe::platform::folder
