#pragma once

#include <string>
#include <string_view>

// The names a backup uses for itself at its root.
namespace keepframe {

// The manifest of either kind, the log and the failure list.
inline constexpr const char* kJsonlManifestName = "downloads.jsonl";
inline constexpr const char* kDatabaseManifestName = "downloads.db";
inline constexpr const char* kLogName = "export.log";
inline constexpr const char* kFailureListName = "failures.jsonl";
// The directory of the lock, the caches and the marker.
inline constexpr const char* kOwnDirName = ".keepframe";
// The staging root: exports are written here before they take their names.
inline constexpr const char* kStagingDirName = ".keepframe-tmp";
// The geocode cache, inside kOwnDirName.
inline constexpr const char* kGeocodeCacheName = "geocode-cache.jsonl";
// The placement note, inside kOwnDirName: one line per file a run renamed
// into place, written before the rename, until the manifest records it.
inline constexpr const char* kPlacementNoteName = "placed.jsonl";

// Its files: those above, with SQLite's companions, which hold entries not
// yet in the database.
inline constexpr std::string_view kBackupOwnFiles[] = {
    kJsonlManifestName, kDatabaseManifestName, kLogName, kFailureListName,
    "downloads.db-wal", "downloads.db-shm",    "downloads.db-journal",
};
// Its directories.
inline constexpr std::string_view kBackupOwnDirs[] = {kOwnDirName, kStagingDirName};
// The marker every export run writes into the backup it makes, relative to
// the backup: with a manifest beside it, the proof that a directory of a
// library is a keepframe backup and not an album.
inline constexpr const char* kBackupMarkerPath = ".keepframe/backup";

// Whether `name`, as a file or directory at the backup's root, would take
// the place of one of them. Letter case is ignored: on a case-insensitive
// disk "Export.log" is export.log.
bool isBackupOwnName(std::string_view name);

// Whether `name` is a temporary name of keepframe's atomic writer:
// ".<digits>.xmp.tmp" and ".<digits>.json.tmp" in any directory of a
// backup, and at its root (`atRoot`) the failure list's and a manifest
// conversion's (".failures.jsonl-<digits>", ".downloads.jsonl.tmp-<digits>",
// ".downloads.db.tmp-<digits>").
bool isWriterTemporary(std::string_view name, bool atRoot);

// Whether the directory `dir` holds a keepframe backup: a manifest of either
// kind or .keepframe at its root, of whatever kind (a link included: it is
// refused when the backup is opened for writing).
bool holdsBackup(const std::string& dir);

}  // namespace keepframe
