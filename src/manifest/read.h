#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "manifest/registry.h"
#include "manifest/types.h"

namespace keepframe::manifest {

// A backup's manifest as it is on disk.
struct ManifestFile {
  std::optional<Format> format;  // the backend whose file was read; none when there is no manifest
  std::string path;              // that file
  Reading reading;
};

// Reads the manifest of `dir` without creating, converting or changing any
// file: the requested backend's file when present, else the first other
// backend's file (the one opening for writing would convert), else none.
// A file that cannot be read to its end is an error; with `checkIntegrity`
// so is a database that fails its own consistency check. Read through `fs`.
Result<ManifestFile> ReadManifest(FileSystem& fs, const Registry& reg, const std::string& dir, const Format& format,
                                  bool checkIntegrity);

}  // namespace keepframe::manifest
