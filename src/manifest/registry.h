#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "manifest/types.h"

namespace keepframe::manifest {

// The backends in resolution order: the order decides which adapter owns a
// name and which existing manifest is converted when the requested one is
// missing.
struct Registry {
  std::vector<std::shared_ptr<const Adapter>> adapters;

  // Resolves a user-supplied name (canonical name or alias, any case).
  Result<Format> ParseFormat(std::string_view name) const;
  // The manifest of `dir` in `format`. When only another backend's file is
  // there, it is converted first and the returned manifest is already
  // prepared for writing. Nothing is created when neither exists. Every
  // write goes through `fs`, which must outlive the manifest.
  Result<std::shared_ptr<Manifest>> Open(FileSystem& fs, const std::string& dir, const Format& format) const;
  // The log writer of `format`'s backend for `dir`; `m` may be null.
  Result<std::shared_ptr<LogWriter>> OpenLogWriter(FileSystem& fs, Manifest* m, const std::string& dir,
                                                   const Format& format) const;
  // The adapter whose canonical name is exactly `format`.
  Result<std::shared_ptr<const Adapter>> adapter(const Format& format) const;
  // `wanted`, unless `dir` holds no manifest of that kind but one of
  // another: then that one's. For commands that record into a backup
  // without having been told its kind, so they never convert it.
  Format FormatInUse(const std::string& dir, const Format& wanted) const;
};

// Completes a conversion of `dir`'s manifest that was stopped after its
// source was set aside (removes the source once the target is in place,
// else puts it back), so that one manifest is there, and removes the
// temporary targets of conversions killed while writing them.
// Registry::Open does this first; it writes, so it is for writers only.
Result<void> FinishConversion(FileSystem& fs, const Registry& reg, const std::string& dir);

// Moves the manifest of `dir` from `src`'s format into `dst`'s, all or
// nothing: a source with unreadable entries is refused; the target is
// written beside its final name, read back and compared; the source is
// renamed aside, the target renamed into place, and the set-aside source
// removed, each step through `fs`. Returns the target, prepared for writing.
Result<std::shared_ptr<Manifest>> ConvertManifest(FileSystem& fs, const std::string& dir, const Adapter& src,
                                                  const Adapter& dst);

}  // namespace keepframe::manifest
