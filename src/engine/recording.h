#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "engine/export_options.h"
#include "engine/selection.h"
#include "manifest/types.h"
#include "photos/records.h"

// What a finished export leaves behind: its manifest entry and log events.
namespace keepframe {

// Records `result` in `m` (nothing when no manifest is open). With
// ChecksumMode::sha256 a placed (not skipped) file is hashed first; when
// that fails nothing is recorded and the error comes back.
Result<void> addManifestEntryForResult(FileSystem& fs, manifest::Manifest* m, const pendingAsset& pa,
                                       const ExportResult& result, ChecksumMode checksumMode);

// Adds the entry of `result`, its path relative to the backup root (the bare
// file name when the file lies outside the root), replacing an entry with
// the same ID. Stamped with the current time and the asset's source. The
// result's extra files are recorded the same way, each with its checksum
// from `extraChecksums` (by position; none when it is shorter).
void addManifestEntry(manifest::Manifest* m, const pendingAsset& pa, const ExportResult& result,
                      const std::string& checksum, const std::vector<std::string>& extraChecksums = {});

// Once `pa`'s new file is placed and recorded: removes the file it replaces
// (pa.replaces), with the sidecars of it that describe the asset, unless
// the new file took its place, and each further file of the replaced entry
// (pa.replacesExtraFiles) that the export did not place again. Best
// effort, as cleanup's: what stays behind is an orphan, never a loss.
void removeReplacedFile(FileSystem& fs, const pendingAsset& pa, const ExportResult& result);

// An event of the run stamped with the current time; the caller fills in
// what it is about.
manifest::LogEntry logEntry(std::string event, std::string level);

}  // namespace keepframe
