#pragma once

// The statements of the SQLite manifest. The CREATE texts are stored in the
// database's schema exactly as written here.
namespace keepframe::manifest::sqlite::schema {

inline constexpr char kCreateDownloads[] =
    "CREATE TABLE IF NOT EXISTS downloads (\n"
    "\t\tid TEXT PRIMARY KEY,\n"
    "\t\tfilename TEXT NOT NULL DEFAULT '',\n"
    "\t\tpath TEXT NOT NULL DEFAULT '',\n"
    "\t\tsize INTEGER NOT NULL DEFAULT 0,\n"
    "\t\tcloud TEXT NOT NULL DEFAULT '',\n"
    "\t\tchecksum TEXT NOT NULL DEFAULT '',\n"
    "\t\texported INTEGER NOT NULL DEFAULT 0\n"
    "\t)";
// Databases written before these columns existed gain them; on a current
// database the statements fail harmlessly.
inline constexpr char kAddPath[] = "ALTER TABLE downloads ADD COLUMN path TEXT NOT NULL DEFAULT ''";
inline constexpr char kAddChecksum[] = "ALTER TABLE downloads ADD COLUMN checksum TEXT NOT NULL DEFAULT ''";
// The source's size and modification time, 0 in rows recorded before them.
inline constexpr char kAddSourceSize[] = "ALTER TABLE downloads ADD COLUMN source_size INTEGER NOT NULL DEFAULT 0";
inline constexpr char kAddSourceMtime[] = "ALTER TABLE downloads ADD COLUMN source_mtime INTEGER NOT NULL DEFAULT 0";
// An original's further files (its other resources), as the JSON array of
// the JSON-lines key of the same name; '' when there are none and in rows
// recorded before them.
inline constexpr char kAddExtraFiles[] = "ALTER TABLE downloads ADD COLUMN extra_files TEXT NOT NULL DEFAULT ''";
inline constexpr char kCreateDownloadsIndex[] = "CREATE INDEX IF NOT EXISTS idx_downloads_id ON downloads(id)";

inline constexpr char kPutEntry[] =
    "INSERT OR REPLACE INTO downloads (id, filename, path, size, cloud, checksum, exported, source_size, "
    "source_mtime, extra_files) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
#define KEEPFRAME_ENTRY_COLUMNS \
  "id, filename, path, size, cloud, checksum, exported, source_size, source_mtime, extra_files"
inline constexpr char kAllEntries[] = "SELECT " KEEPFRAME_ENTRY_COLUMNS " FROM downloads";
inline constexpr char kFindEntry[] = "SELECT " KEEPFRAME_ENTRY_COLUMNS " FROM downloads WHERE id = ?";
#undef KEEPFRAME_ENTRY_COLUMNS
// Older tables, read by a connection that may not add the missing columns:
// from before the extra files, from before the source columns too, and from
// before path and checksum as well.
inline constexpr char kAllEntriesBeforeExtraFiles[] =
    "SELECT id, filename, path, size, cloud, checksum, exported, source_size, source_mtime, '' FROM downloads";
inline constexpr char kAllEntriesBeforeSource[] =
    "SELECT id, filename, path, size, cloud, checksum, exported, 0, 0, '' FROM downloads";
inline constexpr char kAllEntriesBeforePath[] =
    "SELECT id, filename, '', size, cloud, '', exported, 0, 0, '' FROM downloads";
inline constexpr char kQuickCheck[] = "PRAGMA quick_check";

inline constexpr char kCreateLogs[] =
    "CREATE TABLE IF NOT EXISTS logs (\n"
    "\t\tid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "\t\tts INTEGER NOT NULL,\n"
    "\t\tlevel TEXT NOT NULL,\n"
    "\t\tevent TEXT NOT NULL,\n"
    "\t\tasset_id TEXT,\n"
    "\t\talbum TEXT,\n"
    "\t\tfilename TEXT,\n"
    "\t\tsize INTEGER,\n"
    "\t\tcloud TEXT,\n"
    "\t\tduration_ms INTEGER,\n"
    "\t\tmessage TEXT\n"
    "\t)";
inline constexpr char kCreateLogsTsIndex[] = "CREATE INDEX IF NOT EXISTS idx_logs_ts ON logs(ts)";
inline constexpr char kCreateLogsEventIndex[] = "CREATE INDEX IF NOT EXISTS idx_logs_event ON logs(event)";
inline constexpr char kPutLog[] =
    "INSERT INTO logs (ts, level, event, asset_id, album, filename, size, cloud, duration_ms, message) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

}  // namespace keepframe::manifest::sqlite::schema
