#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/folder/metadata/metadata.h"

struct sqlite3;
struct sqlite3_stmt;

// What earlier runs read from the library's files, kept in an SQLite
// database so that listing an unchanged library reads no file contents.
// With a database, memory holds only the records of the directories being
// listed (read with one query each) and those not yet written: a library
// of a million files would otherwise keep a few hundred megabytes of
// records for the whole run. Any other record is looked up when asked for.
// A record is valid while its file keeps the same relative path, size and
// modification time; a failed read only for a short while, and only while
// the file's status change time stays the same (a chmod may fix it). The cache is an optimisation only: a database that
// cannot be created, opened or read is rebuilt, and when even that fails
// the cache lives in memory for the run.
namespace keepframe::platform::folder {

class MetadataCache {
 public:
  using Warn = std::function<void(const std::string&)>;
  using Clock = std::function<int64_t()>;  // Unix seconds

  static constexpr int64_t kRetryFailedAfterSeconds = 60;

  // Opens or creates the database at `databasePath` (its directory is
  // created when missing); an empty path keeps the cache in memory only.
  MetadataCache(std::string databasePath, Warn warn, Clock nowSeconds = {});
  ~MetadataCache();
  MetadataCache(const MetadataCache&) = delete;
  MetadataCache& operator=(const MetadataCache&) = delete;

  // `ctimeNanos` is asked only of a record whose read failed.
  std::optional<FileMetadata> lookup(const std::string& relativePath, int64_t size, int64_t mtimeNanos,
                                     const std::function<int64_t()>& ctimeNanos = {}) const;
  // Remembers a record; it reaches the database at the next flush.
  // `ctimeNanos` is the file's status change time before it was read.
  void store(const std::string& relativePath, int64_t size, int64_t mtimeNanos, const FileMetadata& metadata,
             int64_t ctimeNanos = 0);
  // Reads the records of the files directly inside `relativeDir` in one
  // query and keeps them until the matching release, for a listing that
  // looks up each of its files. Holds may nest and overlap.
  void hold(const std::string& relativeDir);
  // Writes what was stored and lets the directory's records go.
  void release(const std::string& relativeDir);
  // How many files have a record.
  size_t size() const;
  // Drops the records of every path not in `livePaths`.
  void retainOnly(const std::unordered_set<std::string>& livePaths);
  // Writes the records stored since the last flush in one transaction.
  void flush();

  // Whether records reach a database file (false: memory only).
  bool persistent() const;

  // The database of the library at `libraryPath` (absolute) inside
  // `cacheDirectory`.
  static std::string databasePathFor(const std::string& cacheDirectory, const std::string& libraryPath);

 private:
  struct Record {
    int64_t size = 0;
    int64_t mtimeNanos = 0;
    int64_t ctimeNanos = 0;
    int64_t readAtSeconds = 0;
    FileMetadata metadata;
  };

  bool openDatabase();
  void closeDatabase();
  bool writePending();
  void flushLocked();
  // The database's record of one file, or none; called with mutex_ held.
  std::optional<Record> readRecord(const std::string& relativePath) const;
  std::optional<size_t> countRecords() const;
  static Record recordFromRow(sqlite3_stmt* row);
  bool isHeld(std::string_view relativeDir) const;  // with mutex_ held

  std::string path_;
  Warn warn_;
  Clock now_;
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  // Kept prepared: one of them runs for each file a listing looks up.
  sqlite3_stmt* selectOne_ = nullptr;
  sqlite3_stmt* selectDir_ = nullptr;
  // Without a database every record; with one, those of the held
  // directories and those not yet written.
  std::unordered_map<std::string, Record> records_;
  // directory -> holds; a few at a time, one per listing thread
  std::unordered_map<std::string, int> held_;
  std::unordered_set<std::string> dirty_;
  std::unordered_set<std::string> removed_;
};

}  // namespace keepframe::platform::folder
