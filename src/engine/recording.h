#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "engine/selection.h"
#include "manifest/types.h"
#include "photos/records.h"

// What a finished export leaves behind: its manifest entry and log events.
namespace keepframe {

// Records `result` in `m` (nothing when no manifest is open). With
// `checksumMode` "sha256" a placed (not skipped) file is hashed first; when
// that fails nothing is recorded and the error comes back.
Result<void> addManifestEntryForResult(manifest::Manifest* m, const pendingAsset& pa, const ExportResult& result,
                                       std::string_view checksumMode);

// Adds the entry of `result`, its path relative to the backup root (the bare
// file name when the file lies outside the root), replacing an entry with
// the same ID. Stamped with the current time.
void addManifestEntry(manifest::Manifest* m, const pendingAsset& pa, const ExportResult& result,
                      const std::string& checksum);

// One export event stamped with the current time.
manifest::LogEntry logEntry(const std::string& event, const std::string& level, const std::string& assetID,
                            const std::string& album, const std::string& filename, const std::string& cloud,
                            int64_t size, int64_t durationMs, const std::string& message);

}  // namespace keepframe
