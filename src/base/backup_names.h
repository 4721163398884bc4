#pragma once

#include <string>
#include <string_view>

// The names a backup uses for itself at its root.
namespace keepframe {

// Its files: the manifest of either kind (with SQLite's companions, which
// hold entries not yet in the database), the log and the failure list.
inline constexpr std::string_view kBackupOwnFiles[] = {
    "downloads.jsonl",  "downloads.db",     "export.log",           "failures.jsonl",
    "downloads.db-wal", "downloads.db-shm", "downloads.db-journal",
};
// Its directories: the lock and caches, and the staging root.
inline constexpr std::string_view kBackupOwnDirs[] = {".keepframe", ".keepframe-tmp"};
// The marker every export run writes into the backup it makes, relative to
// the backup: with a manifest beside it, the proof that a directory of a
// library is a keepframe backup and not an album.
inline constexpr const char* kBackupMarkerPath = ".keepframe/backup";

// Whether `name`, as a file or directory at the backup's root, would take
// the place of one of them. Letter case is ignored: on a case-insensitive
// disk "Export.log" is export.log.
bool isBackupOwnName(std::string_view name);

// Whether the directory `dir` holds a keepframe backup: a manifest of either
// kind or .keepframe at its root, of whatever kind (a link included: it is
// refused when the backup is opened for writing).
bool holdsBackup(const std::string& dir);

}  // namespace keepframe
