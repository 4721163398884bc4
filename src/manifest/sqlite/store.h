#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/backup_names.h"
#include "base/error.h"
#include "manifest/entry_index.h"
#include "manifest/types.h"

struct sqlite3;
struct sqlite3_stmt;

// The SQLite manifest: downloads.db, one row per exported asset, every entry
// written by its own statement.
namespace keepframe::manifest::sqlite {

inline constexpr std::string_view kFileName = kDatabaseManifestName;

class Connection;

// Opens a database: driver name ("sqlite") and data source (the file path)
// in, an open handle out. The caller owns the handle.
using OpenerFunc = std::function<Result<::sqlite3*>(const std::string& driver, const std::string& dataSource)>;
// Executes one schema statement on `db`.
using ExecFunc = std::function<Result<void>(::sqlite3* db, const std::string& statement)>;

// The standard opener: sqlite3_open_v2 with read-write and create.
Result<::sqlite3*> openDatabase(const std::string& driver, const std::string& dataSource);
// Runs one statement straight on the database.
Result<void> execStatement(::sqlite3* db, const std::string& statement);

// Whether `path` can be inspected and is not a directory.
bool FileExists(const std::string& path);

class Store final : public Manifest {
 public:
  // Use Load.
  Store(std::string path, OpenerFunc open);
  ~Store() override;

  void Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) override;
  void AddEntry(const Entry& e) override;
  void Close() override;
  EntryMap Entries() override;
  bool Has(std::string_view id) override;
  std::optional<Entry> Find(std::string_view id) override;
  std::optional<EntrySummary> Summary(std::string_view id) override;
  size_t Count() override;
  void ForEach(const std::function<void(const Entry&)>& each) override;
  Result<void> OpenAppend() override;
  Result<void> Save() override;

  const std::string& path() const { return path_; }
  // The open database, or null; shared with log writers made for it.
  std::shared_ptr<Connection> connection() const;

  // Replaces the execution of OpenAppend's schema statements when set.
  ExecFunc execFunc;
  // How OpenAppend opens the database (openDatabase unless replaced
  // before it).
  OpenerFunc openFunc;

 private:
  std::string path_;
  // Guards conn_ and the counts; the statements are guarded by the
  // connection.
  mutable std::mutex mu_;
  std::shared_ptr<Connection> conn_;
  // Every readable row of the open database, so that asking whether an
  // asset is recorded, and what of it, is no statement at all.
  EntryIndex index_;
  // The first entry that could not be written, and how many were not.
  std::optional<Error> writeError_;
  int64_t unwritten_ = 0;
  int64_t added_ = 0;
};

// One row of a SELECT of the entry columns (id, filename, path, size,
// cloud, checksum, exported, source_size, source_mtime, extra_files);
// false when a column cannot be read into its field.
bool readEntry(::sqlite3_stmt* row, Entry& e);

// Every row of the downloads table, with `conn.mu` held. Rows whose columns
// cannot be read into an entry are counted; a failed step (a damaged page,
// an I/O error) is an error. A database without the table reads as empty.
Result<Reading> readAllRows(Connection& conn);

// Writes `entries` into a new database at `path` in one transaction, with a
// rollback journal and full syncs.
Result<void> writeDatabaseFile(const std::string& path, const EntryMap& entries);

// A store for `dir`/downloads.db. Touches no file.
std::shared_ptr<Store> Load(const std::string& dir);

}  // namespace keepframe::manifest::sqlite
