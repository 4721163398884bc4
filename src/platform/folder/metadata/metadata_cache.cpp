#include "platform/folder/metadata/metadata_cache.h"

#include <chrono>
#include <openssl/sha.h>
#include <sqlite3.h>

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe::platform::folder {
namespace {

// Raised whenever what is stored per file changes; older databases are
// then emptied and refilled.
constexpr int kSchemaVersion = 3;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS files ("
    " path BLOB PRIMARY KEY, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, orientation INTEGER NOT NULL,"
    " created TEXT NOT NULL, created_offset INTEGER, latitude REAL, longitude REAL, altitude REAL,"
    " accuracy REAL, favorite INTEGER NOT NULL, format_identifier TEXT, format_version TEXT,"
    " failed INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, read_at INTEGER NOT NULL,"
    " duration REAL NOT NULL, subtypes INTEGER NOT NULL)";

constexpr const char* kSelect =
    "SELECT path, size, mtime_ns, width, height, orientation, created, latitude, longitude, altitude,"
    " accuracy, favorite, format_identifier, format_version, created_offset, failed, ctime_ns, read_at,"
    " duration, subtypes FROM files";

constexpr const char* kUpsert =
    "INSERT OR REPLACE INTO files (path, size, mtime_ns, width, height, orientation, created, latitude,"
    " longitude, altitude, accuracy, favorite, format_identifier, format_version, created_offset, failed,"
    " ctime_ns, read_at, duration, subtypes)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kDelete = "DELETE FROM files WHERE path = ?";

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt != nullptr; }
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<std::string> columnText(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

void bindOptionalText(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

}  // namespace

MetadataCache::MetadataCache(std::string databasePath, Warn warn, Clock nowSeconds)
    : path_(std::move(databasePath)), warn_(std::move(warn)), now_(std::move(nowSeconds)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  if (path_.empty()) return;
  if (auto made = fs::mkdirAll(paths::dir(path_), 0755); !made) {
    warn_("keepframe: metadata cache unavailable, listing without it: " + made.error().message);
    return;
  }
  if (openDatabase() && loadRecords()) return;
  // A damaged or foreign file: start over with an empty database.
  closeDatabase();
  records_.clear();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) (void)fs::removeFile(path_ + suffix);  // stale either way
  if (openDatabase() && loadRecords()) return;
  closeDatabase();
  warn_("keepframe: metadata cache unavailable, listing without it: cannot open " + path_);
}

MetadataCache::~MetadataCache() {
  flush();
  closeDatabase();
}

bool MetadataCache::openDatabase() {
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  int version = -1;
  {
    Statement query(db_, "PRAGMA user_version");
    if (!query || sqlite3_step(query.stmt) != SQLITE_ROW) return false;
    version = sqlite3_column_int(query.stmt, 0);
  }
  // Losing the last records to a crash costs only a re-read.
  if (!exec(db_, "PRAGMA journal_mode=WAL") || !exec(db_, "PRAGMA synchronous=NORMAL")) return false;
  if (version != kSchemaVersion) {
    if (!exec(db_, "DROP TABLE IF EXISTS files") || !exec(db_, kCreateTable)) return false;
    if (!exec(db_, fmt::format("PRAGMA user_version={}", kSchemaVersion).c_str())) return false;
  }
  return true;
}

bool MetadataCache::loadRecords() {
  Statement select(db_, kSelect);
  if (!select) return false;
  int rc;
  while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
    sqlite3_stmt* s = select.stmt;
    std::string path(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    Record record;
    record.size = sqlite3_column_int64(s, 1);
    record.mtimeNanos = sqlite3_column_int64(s, 2);
    FileMetadata& m = record.metadata;
    m.pixelWidth = static_cast<uint64_t>(sqlite3_column_int64(s, 3));
    m.pixelHeight = static_cast<uint64_t>(sqlite3_column_int64(s, 4));
    m.orientation = sqlite3_column_int(s, 5);
    m.creationLocal = columnText(s, 6).value_or("");
    if (sqlite3_column_type(s, 14) != SQLITE_NULL) m.creationOffsetMinutes = sqlite3_column_int(s, 14);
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
    records_[std::move(path)] = std::move(record);
  }
  return rc == SQLITE_DONE;
}

void MetadataCache::closeDatabase() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

std::optional<FileMetadata> MetadataCache::lookup(const std::string& relativePath, int64_t size, int64_t mtimeNanos,
                                                  const std::function<int64_t()>& ctimeNanos) const {
  std::unique_lock lock(mutex_);
  auto it = records_.find(relativePath);
  if (it == records_.end() || it->second.size != size || it->second.mtimeNanos != mtimeNanos) return std::nullopt;
  Record record = it->second;
  lock.unlock();
  if (record.metadata.readFailed) {
    int64_t age = now_() - record.readAtSeconds;
    if (age < 0 || age >= kRetryFailedAfterSeconds) return std::nullopt;
    if (ctimeNanos && ctimeNanos() != record.ctimeNanos) return std::nullopt;
  }
  return std::move(record.metadata);
}

void MetadataCache::store(const std::string& relativePath, int64_t size, int64_t mtimeNanos,
                          const FileMetadata& metadata, int64_t ctimeNanos) {
  int64_t now = now_();
  std::lock_guard lock(mutex_);
  records_[relativePath] = Record{size, mtimeNanos, ctimeNanos, now, metadata};
  dirty_.insert(relativePath);
  removed_.erase(relativePath);
}

size_t MetadataCache::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

void MetadataCache::retainOnly(const std::unordered_set<std::string>& livePaths) {
  std::lock_guard lock(mutex_);
  for (auto it = records_.begin(); it != records_.end();) {
    if (livePaths.count(it->first)) {
      ++it;
      continue;
    }
    removed_.insert(it->first);
    dirty_.erase(it->first);
    it = records_.erase(it);
  }
}

void MetadataCache::flush() {
  std::lock_guard lock(mutex_);
  if (dirty_.empty() && removed_.empty()) return;
  if (db_ && !writePending()) {
    exec(db_, "ROLLBACK");
    closeDatabase();
    warn_("keepframe: metadata cache unavailable, listing without it: cannot write " + path_);
  }
  dirty_.clear();
  removed_.clear();
}

bool MetadataCache::writePending() {
  if (!exec(db_, "BEGIN IMMEDIATE")) return false;
  Statement upsert(db_, kUpsert);
  Statement remove(db_, kDelete);
  if (!upsert || !remove) return false;
  for (const auto& path : dirty_) {
    const Record& record = records_.at(path);
    const FileMetadata& m = record.metadata;
    sqlite3_stmt* s = upsert.stmt;
    sqlite3_reset(s);
    sqlite3_bind_blob(s, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, record.size);
    sqlite3_bind_int64(s, 3, record.mtimeNanos);
    sqlite3_bind_int64(s, 4, static_cast<int64_t>(m.pixelWidth));
    sqlite3_bind_int64(s, 5, static_cast<int64_t>(m.pixelHeight));
    sqlite3_bind_int(s, 6, m.orientation);
    sqlite3_bind_text(s, 7, m.creationLocal.data(), static_cast<int>(m.creationLocal.size()), SQLITE_STATIC);
    for (int i = 8; i <= 11; ++i) sqlite3_bind_null(s, i);
    if (m.location) {
      sqlite3_bind_double(s, 8, m.location->latitude);
      sqlite3_bind_double(s, 9, m.location->longitude);
      sqlite3_bind_double(s, 10, m.location->altitude);
      sqlite3_bind_double(s, 11, m.location->horizontalAccuracy);
    }
    sqlite3_bind_int(s, 12, m.favorite ? 1 : 0);
    bindOptionalText(s, 13, m.formatIdentifier);
    bindOptionalText(s, 14, m.formatVersion);
    if (m.creationOffsetMinutes) {
      sqlite3_bind_int(s, 15, *m.creationOffsetMinutes);
    } else {
      sqlite3_bind_null(s, 15);
    }
    sqlite3_bind_int(s, 16, m.readFailed ? 1 : 0);
    sqlite3_bind_int64(s, 17, record.ctimeNanos);
    sqlite3_bind_int64(s, 18, record.readAtSeconds);
    sqlite3_bind_double(s, 19, m.durationSeconds);
    sqlite3_bind_int64(s, 20, static_cast<int64_t>(m.mediaSubtypes));
    if (sqlite3_step(s) != SQLITE_DONE) return false;
  }
  for (const auto& path : removed_) {
    sqlite3_reset(remove.stmt);
    sqlite3_bind_blob(remove.stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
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
  SHA256(reinterpret_cast<const unsigned char*>(libraryPath.data()), libraryPath.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string name = "library-";
  for (int i = 0; i < 8; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0xf]);
  }
  return paths::join({cacheDirectory, name + ".sqlite"});
}

}  // namespace keepframe::platform::folder
