/*
 * Keeps each file's FileMetadata in an SQLite table keyed by directory and name, so a listing
 * reuses it while the file's size and modification time are unchanged. store puts records in an
 * in-memory map and marks them dirty. flush, which release and the destructor also run, writes the
 * dirty records and pending deletions in one transaction and then drops from memory every record
 * outside a held directory. hold loads one directory's rows into memory under a use count, so
 * lookups there skip the per-file query, and release undoes it. One mutex guards the maps and the
 * connection; when the database cannot be opened or written, the cache goes on from memory alone.
 */
#include "platform/folder/metadata/metadata_cache.h"

#include <algorithm>
#include <chrono>
#include <openssl/sha.h>
#include <sqlite3.h>

#include "base/fs.h"
#include "base/paths.h"
#include "platform/folder/walk/library_walk.h"

namespace keepframe::platform::folder {
namespace {

// Raised whenever what is stored per file changes; older databases are
// then emptied and refilled.
constexpr int kSchemaVersion = 4;

// Directory and name are BLOBs because file names are kept as their raw bytes. created_offset, the
// four location columns and the two format columns may be NULL for absent values.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS files ("
    " dir BLOB NOT NULL, name BLOB NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, orientation INTEGER NOT NULL,"
    " created TEXT NOT NULL, created_offset INTEGER, latitude REAL, longitude REAL, altitude REAL,"
    " accuracy REAL, favorite INTEGER NOT NULL, format_identifier TEXT, format_version TEXT,"
    " failed INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, read_at INTEGER NOT NULL,"
    " duration REAL NOT NULL, subtypes INTEGER NOT NULL,"
    // Kept in order of directory: a listing reads its directory's records
    // as one run of the table.
    " PRIMARY KEY (dir, name)) WITHOUT ROWID";

// recordFromRow reads columns by their position in this list. It is a string_view because
// openDatabase appends WHERE clauses to it.
constexpr std::string_view kSelectRecords =
    "SELECT name, size, mtime_ns, width, height, orientation, created, latitude, longitude, altitude,"
    " accuracy, favorite, format_identifier, format_version, created_offset, failed, ctime_ns, read_at,"
    " duration, subtypes FROM files";
constexpr const char* kCount = "SELECT count(*) FROM files";
constexpr const char* kSelectPaths = "SELECT dir, name FROM files";

// The bind indexes in writePending follow this column list, not the table's order. REPLACE
// overwrites an existing row with the same directory and name.
constexpr const char* kUpsert =
    "INSERT OR REPLACE INTO files (dir, name, size, mtime_ns, width, height, orientation, created, latitude,"
    " longitude, altitude, accuracy, favorite, format_identifier, format_version, created_offset, failed,"
    " ctime_ns, read_at, duration, subtypes)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kDelete = "DELETE FROM files WHERE dir = ? AND name = ?";

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  // A failed prepare leaves stmt null, which the bool test reports; finalizing a null statement
  // does nothing.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt != nullptr; }
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<std::string> columnText(sqlite3_stmt* stmt, int column) {
  // A NULL column gives absent, which stays distinct from empty text. The length comes from
  // column_bytes, so embedded zero bytes are kept.
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

void bindOptionalText(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    // TRANSIENT makes SQLite copy the text, so the optional may change after binding.
    sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

// The directory part of a relative path: "a/b/c.jpg" -> "a/b", "c.jpg" -> "".
std::string_view directoryOf(std::string_view relativePath) {
  const size_t slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
}

std::string_view nameOf(std::string_view relativePath) {
  const size_t slash = relativePath.rfind('/');
  // "a/b/c.jpg" -> "c.jpg"; a path without a slash is its own name.
  return slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
}

std::string_view blobColumn(sqlite3_stmt* stmt, int column) {
  const void* bytes = sqlite3_column_blob(stmt, column);
  // SQLite returns a null pointer for a zero-length blob, which becomes an empty view.
  return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
               : std::string_view();
}

// An empty blob, not NULL, for no bytes: the root's files have the directory "".
void bindBlob(sqlite3_stmt* stmt, int index, std::string_view bytes) {
  // STATIC means SQLite does not copy: the bytes must outlive the statement's next step, as the
  // callers' paths do.
  sqlite3_bind_blob(stmt, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// A record's key: its directory at `index`, its name at the next.
void bindPath(sqlite3_stmt* stmt, int index, std::string_view relativePath) {
  bindBlob(stmt, index, directoryOf(relativePath));
  bindBlob(stmt, index + 1, nameOf(relativePath));
}

}  // namespace

// The columns of kSelectRecords, from `s`'s current row.
MetadataCache::Record MetadataCache::recordFromRow(sqlite3_stmt* s) {
  // Column 0, the name, is not read: the caller already knows the path.
  Record record;
  record.size = sqlite3_column_int64(s, 1);
  record.mtimeNanos = sqlite3_column_int64(s, 2);
  FileMetadata& m = record.metadata;
  m.pixelWidth = static_cast<uint64_t>(sqlite3_column_int64(s, 3));
  m.pixelHeight = static_cast<uint64_t>(sqlite3_column_int64(s, 4));
  m.orientation = sqlite3_column_int(s, 5);
  m.creationLocal = columnText(s, 6).value_or("");
  if (sqlite3_column_type(s, 14) != SQLITE_NULL) m.creationOffsetMinutes = sqlite3_column_int(s, 14);
  // Latitude alone decides whether a location is present; writePending writes all four location
  // columns together or all as NULL.
  if (sqlite3_column_type(s, 7) != SQLITE_NULL) {
    m.location = Location{sqlite3_column_double(s, 7), sqlite3_column_double(s, 8), sqlite3_column_double(s, 9),
                          sqlite3_column_double(s, 10)};
  }
  m.favorite = sqlite3_column_int(s, 11) != 0;
  m.formatIdentifier = columnText(s, 12);
  m.formatVersion = columnText(s, 13);
  m.readFailed = sqlite3_column_int(s, 15) != 0;
  record.ctimeNanos = sqlite3_column_int64(s, 16);
  record.readAtSeconds = sqlite3_column_int64(s, 17);
  m.durationSeconds = sqlite3_column_double(s, 18);
  m.mediaSubtypes = static_cast<uint64_t>(sqlite3_column_int64(s, 19));
  return record;
}

MetadataCache::MetadataCache(std::string databasePath, Warn warn, Clock nowSeconds)
    : path_(std::move(databasePath)), warn_(std::move(warn)), now_(std::move(nowSeconds)) {
  // Without an injected clock, wall-clock seconds since the Unix epoch are used.
  if (!now_) {
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  // An empty path means a memory-only cache, with no warning.
  if (path_.empty()) return;
  if (auto made = fs::mkdirAll(paths::dir(path_), 0755); !made) {
    warn_("keepframe: metadata cache unavailable, listing without it: " + made.error().message);
    return;
  }
  // A count of zero is still a value, so a fresh empty database passes here.
  if (openDatabase() && countRecords()) return;
  // A damaged or foreign file: start over with an empty database.
  closeDatabase();
  // Removal errors are ignored; the reopen that follows shows whether it worked.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) (void)fs::removeFile(path_ + suffix);  // stale either way
  if (openDatabase() && countRecords()) return;
  closeDatabase();
  warn_("keepframe: metadata cache unavailable, listing without it: cannot open " + path_);
}

MetadataCache::~MetadataCache() {
  flush();
  closeDatabase();
}

bool MetadataCache::openDatabase() {
  // NOMUTEX leaves the connection unserialized by SQLite; mutex_ serializes its use instead.
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return false;
  }
  // Waits up to two seconds for a lock held by another connection before a call fails as busy.
  sqlite3_busy_timeout(db_, 2000);
  int version = -1;
  {
    // The scope finalizes this statement before the journal-mode change that follows.
    Statement query(db_, "PRAGMA user_version");
    if (!query || sqlite3_step(query.stmt) != SQLITE_ROW) return false;
    version = sqlite3_column_int(query.stmt, 0);
  }
  // Losing the last records to a crash costs only a re-read.
  if (!exec(db_, "PRAGMA journal_mode=WAL") || !exec(db_, "PRAGMA synchronous=NORMAL")) return false;
  // A new file reads version 0 and gets its table here; any other stored version loses all its
  // records, which are read again from the files.
  if (version != kSchemaVersion) {
    if (!exec(db_, "DROP TABLE IF EXISTS files") || !exec(db_, kCreateTable)) return false;
    if (!exec(db_, fmt::format("PRAGMA user_version={}", kSchemaVersion).c_str())) return false;
  }
  // Prepared once for the connection's life and reset before each use.
  const std::string one = std::string(kSelectRecords) + " WHERE dir = ? AND name = ?";
  const std::string inDir = std::string(kSelectRecords) + " WHERE dir = ?";
  return sqlite3_prepare_v2(db_, one.c_str(), -1, &selectOne_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db_, inDir.c_str(), -1, &selectDir_, nullptr) == SQLITE_OK;
}

// Counting reads every page of the table: a database that cannot be read
// shows here, before the run relies on it.
std::optional<size_t> MetadataCache::countRecords() const {
  Statement count(db_, kCount);
  if (!count || sqlite3_step(count.stmt) != SQLITE_ROW) return std::nullopt;
  return static_cast<size_t>(sqlite3_column_int64(count.stmt, 0));
}

void MetadataCache::closeDatabase() {
  // Statements are finalized first, because closing with unfinalized statements fails.
  sqlite3_finalize(selectOne_);
  sqlite3_finalize(selectDir_);
  selectOne_ = selectDir_ = nullptr;
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

std::optional<MetadataCache::Record> MetadataCache::readRecord(const std::string& relativePath) const {
  // The caller holds mutex_; without a database there is nothing to read.
  if (!db_) return std::nullopt;
  sqlite3_reset(selectOne_);
  bindPath(selectOne_, 1, relativePath);
  std::optional<Record> record;
  if (sqlite3_step(selectOne_) == SQLITE_ROW) record = recordFromRow(selectOne_);
  sqlite3_reset(selectOne_);  // no read left open beside the next write
  return record;
}

bool MetadataCache::isHeld(std::string_view relativeDir) const {
  // A linear scan over the held directories, compared by key.
  return std::any_of(held_.begin(), held_.end(), [&](const auto& dir) { return dir.first == relativeDir; });
}

std::optional<FileMetadata> MetadataCache::lookup(const std::string& relativePath, int64_t size, int64_t mtimeNanos,
                                                  const std::function<int64_t()>& ctimeNanos) const {
  // Memory first; when the directory is held, a path not in memory has no record at all, so the
  // database is not asked.
  std::unique_lock lock(mutex_);
  std::optional<Record> record;
  if (auto it = records_.find(relativePath); it != records_.end()) {
    record = it->second;
  } else if (!isHeld(directoryOf(relativePath))) {
    record = readRecord(relativePath);  // a held directory's records are all in memory already
  }
  // Unlocked before the comparisons and the ctime callback, so a stat call does not run under the
  // mutex.
  lock.unlock();
  // A record counts only while both size and modification time match exactly.
  if (!record || record->size != size || record->mtimeNanos != mtimeNanos) return std::nullopt;
  if (record->metadata.readFailed) {
    int64_t age = now_() - record->readAtSeconds;
    // A failed read is reused only for a while: read at 1000 with now at 1000 +
    // kRetryFailedAfterSeconds gives an age equal to the limit, so the file is read again. A
    // negative age, the clock having gone back, is treated as stale.
    if (age < 0 || age >= kRetryFailedAfterSeconds) return std::nullopt;
    // Status-change time is fetched only for failed records, so a chmod alone also earns a new
    // try.
    if (ctimeNanos && ctimeNanos() != record->ctimeNanos) return std::nullopt;
  }
  return std::move(record->metadata);
}

void MetadataCache::store(const std::string& relativePath, int64_t size, int64_t mtimeNanos,
                          const FileMetadata& metadata, int64_t ctimeNanos) {
  // The clock is read before locking; its value becomes the record's read time.
  int64_t now = now_();
  std::lock_guard lock(mutex_);
  records_[relativePath] = Record{size, mtimeNanos, ctimeNanos, now, metadata};
  dirty_.insert(relativePath);
  // A new store cancels a deletion queued by retainOnly for the same path.
  removed_.erase(relativePath);
}

void MetadataCache::hold(const std::string& relativeDir) {
  std::lock_guard lock(mutex_);
  // Only the first hold of a directory loads it; later holds just raise the count. Without a
  // database nothing is loaded.
  if (held_[relativeDir]++ > 0 || !db_) return;
  sqlite3_reset(selectDir_);
  bindBlob(selectDir_, 1, relativeDir);
  int rc;
  while ((rc = sqlite3_step(selectDir_)) == SQLITE_ROW) {
    // try_emplace keeps a record already in memory, which is one stored but not yet flushed.
    records_.try_emplace(joinRelative(relativeDir, blobColumn(selectDir_, 0)), recordFromRow(selectDir_));  // a record not yet written is newer
  }
  sqlite3_reset(selectDir_);
  // What could not be read is looked up one file at a time instead.
  if (rc != SQLITE_DONE) held_.erase(relativeDir);
}

void MetadataCache::release(const std::string& relativeDir) {
  std::lock_guard lock(mutex_);
  // Everything pending is written first, so dropping the directory's records below loses nothing.
  // This happens even when the directory was not held.
  flushLocked();
  auto it = held_.find(relativeDir);
  if (it == held_.end() || --it->second > 0) return;
  held_.erase(it);
  // Without a database the records stay, since memory is all there is.
  if (!db_) return;  // memory is where the records live
  std::erase_if(records_, [&](const auto& record) { return directoryOf(record.first) == relativeDir; });
}

size_t MetadataCache::size() const {
  std::lock_guard lock(mutex_);
  if (!db_) return records_.size();
  // Database rows plus dirty paths with no row yet, each checked by its own query; a failed count
  // counts as 0 rows.
  size_t count = countRecords().value_or(0);
  for (const auto& path : dirty_) {
    if (!readRecord(path)) ++count;  // stored since the last flush, new to the database
  }
  return count;
}

void MetadataCache::retainOnly(const std::unordered_set<std::string>& livePaths) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> gone;
  for (const auto& [path, record] : records_) {
    // Paths in memory not seen in the walk.
    if (!livePaths.count(path)) gone.push_back(path);
  }
  if (db_) {
    Statement paths(db_, kSelectPaths);
    while (paths && sqlite3_step(paths.stmt) == SQLITE_ROW) {
      std::string path = joinRelative(blobColumn(paths.stmt, 0), blobColumn(paths.stmt, 1));
      // Database paths that are in memory were already judged by the loop above, so they are
      // skipped to avoid listing them twice.
      if (!livePaths.count(path) && !records_.count(path)) gone.push_back(std::move(path));
    }
  }
  // Nothing is deleted from disk here; the queued deletions are written by the next flush.
  for (auto& path : gone) {
    records_.erase(path);
    dirty_.erase(path);
    removed_.insert(std::move(path));
  }
}

void MetadataCache::flush() {
  std::lock_guard lock(mutex_);
  flushLocked();
}

void MetadataCache::flushLocked() {
  // Nothing pending means no transaction is opened.
  if (dirty_.empty() && removed_.empty()) return;
  // On a failed write the open transaction is rolled back and the cache becomes memory-only; the
  // pending sets are cleared either way, so the unwritten records stay in memory but are not
  // retried.
  if (db_ && !writePending()) {
    exec(db_, "ROLLBACK");
    closeDatabase();
    warn_("keepframe: metadata cache unavailable, listing without it: cannot write " + path_);
  }
  dirty_.clear();
  removed_.clear();
  if (!db_) return;
  // Written: only the held directories' records stay in memory.
  std::erase_if(records_, [&](const auto& record) { return !isHeld(directoryOf(record.first)); });
}

bool MetadataCache::writePending() {
  // IMMEDIATE takes the write lock at the start, so the busy timeout applies here. Any failure
  // below returns with the transaction still open for the caller to roll back.
  if (!exec(db_, "BEGIN IMMEDIATE")) return false;
  Statement upsert(db_, kUpsert);
  Statement remove(db_, kDelete);
  if (!upsert || !remove) return false;
  for (const auto& path : dirty_) {
    // Every dirty path has a record, since store adds both together and retainOnly removes both
    // together.
    const Record& record = records_.at(path);
    const FileMetadata& m = record.metadata;
    sqlite3_stmt* s = upsert.stmt;
    sqlite3_reset(s);
    bindPath(s, 1, path);
    sqlite3_bind_int64(s, 3, record.size);
    sqlite3_bind_int64(s, 4, record.mtimeNanos);
    sqlite3_bind_int64(s, 5, static_cast<int64_t>(m.pixelWidth));
    sqlite3_bind_int64(s, 6, static_cast<int64_t>(m.pixelHeight));
    sqlite3_bind_int(s, 7, m.orientation);
    sqlite3_bind_text(s, 8, m.creationLocal.data(), static_cast<int>(m.creationLocal.size()), SQLITE_STATIC);
    // Reset does not clear bindings, so the location and offset slots are set to NULL each time,
    // or the previous row's values would carry over.
    for (int i = 9; i <= 12; ++i) sqlite3_bind_null(s, i);
    if (m.location) {
      sqlite3_bind_double(s, 9, m.location->latitude);
      sqlite3_bind_double(s, 10, m.location->longitude);
      sqlite3_bind_double(s, 11, m.location->altitude);
      sqlite3_bind_double(s, 12, m.location->horizontalAccuracy);
    }
    sqlite3_bind_int(s, 13, m.favorite ? 1 : 0);
    bindOptionalText(s, 14, m.formatIdentifier);
    bindOptionalText(s, 15, m.formatVersion);
    if (m.creationOffsetMinutes) {
      sqlite3_bind_int(s, 16, *m.creationOffsetMinutes);
    } else {
      sqlite3_bind_null(s, 16);
    }
    sqlite3_bind_int(s, 17, m.readFailed ? 1 : 0);
    sqlite3_bind_int64(s, 18, record.ctimeNanos);
    sqlite3_bind_int64(s, 19, record.readAtSeconds);
    sqlite3_bind_double(s, 20, m.durationSeconds);
    sqlite3_bind_int64(s, 21, static_cast<int64_t>(m.mediaSubtypes));
    if (sqlite3_step(s) != SQLITE_DONE) return false;
  }
  // Deletions run after the upserts; no path is in both sets, because store and retainOnly each
  // take it out of the other's set.
  for (const auto& path : removed_) {
    sqlite3_reset(remove.stmt);
    bindPath(remove.stmt, 1, path);
    if (sqlite3_step(remove.stmt) != SQLITE_DONE) return false;
  }
  return exec(db_, "COMMIT");
}

bool MetadataCache::persistent() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

std::string MetadataCache::databasePathFor(const std::string& cacheDirectory, const std::string& libraryPath) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The file name comes from the first 8 bytes of the SHA-256 of the library path as written, so
  // two spellings of one directory get two databases.
  SHA256(reinterpret_cast<const unsigned char*>(libraryPath.data()), libraryPath.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string name = "library-";
  // Two hex digits per byte, high nibble first: "library-" followed by 16 hex digits, plus
  // ".sqlite".
  for (int i = 0; i < 8; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0xf]);
  }
  return paths::join({cacheDirectory, name + ".sqlite"});
}

}  // namespace keepframe::platform::folder
