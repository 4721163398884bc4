#pragma once

#include <string>

#include "base/atomic_file.h"
#include "base/error.h"
#include "manifest/types.h"

// How a manifest file is replaced or converted so that one manifest is
// always there, whatever moment a crash picks.
namespace keepframe::manifest {

// Where a conversion keeps its source until the target is in place.
std::string setAsidePath(const std::string& manifestPath);

// Writes `entries` as a new manifest of `dst`'s format beside its final
// name in `dir`, reads it back and compares: an interrupted write never
// leaves a partial manifest that later runs would trust. Committing the
// result gives it the final name.
Result<AtomicFile> writeManifestBeside(FileSystem& fs, const std::string& dir, const Adapter& dst,
                                       const EntryMap& entries);

// Replaces `a`'s manifest file in `dir` whole by one holding `entries`.
Result<void> ReplaceManifest(FileSystem& fs, const std::string& dir, const Adapter& a, const EntryMap& entries);

}  // namespace keepframe::manifest
