#pragma once

#include <string>

#include "base/error.h"
#include "manifest/salvaged_entries.h"
#include "manifest/types.h"

// What can still be read of a damaged manifest.
namespace keepframe::manifest {

// Reads every entry of `a`'s manifest file at `path` that can still be
// read, past damaged lines, rows or pages, without changing any file. A
// JSON line that does not decode loses its entry, also one an earlier line
// recorded (its last record is gone), and names it where its ID still
// shows; a database is read one row at a time (manifest/sqlite/read_only.h).
Result<Salvage> SalvageManifestFile(const Adapter& a, const std::string& path);

}  // namespace keepframe::manifest
