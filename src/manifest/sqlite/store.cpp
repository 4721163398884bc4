#include "manifest/sqlite/store.h"

#include <charconv>
#include <cmath>

#include "base/fs.h"
#include "base/paths.h"
#include "base/quote.h"
#include "manifest/extra_files.h"
#include "manifest/sqlite/connection.h"
#include "manifest/sqlite/schema.h"

namespace keepframe::manifest::sqlite {

Result<::sqlite3*> openDatabase(const std::string& driver, const std::string& dataSource) {
  if (driver != "sqlite") return errorf("sql: unknown driver {}", quote(driver));
  ::sqlite3* db = nullptr;
  // The store serialises every use of the handle itself.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(dataSource.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    Error error = lastError(db);
    sqlite3_close_v2(db);
    return error;
  }
  return db;
}

Result<void> execStatement(::sqlite3* db, const std::string& statement) {
  if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return lastError(db);
  return {};
}

bool FileExists(const std::string& path) {
  auto info = fs::statFile(path);
  return info.ok() && !info->isDir;
}

namespace {

// Settings for recording one statement at a time while staying consistent
// after a crash, chosen once when a writer opens the database and never
// switched back at close (a switch interrupted by a crash leaves a hot
// journal that no reader without write access can apply):
// - a write-ahead log, which stays the database's mode: a commit appends
//   its pages to the log instead of rewriting them under a rollback
//   journal, and the last connection to close folds the log in and removes
//   it. Readers open the database as immutable, or a private copy when a
//   log or journal is beside it, so they need no write access;
// - synchronous=NORMAL, so a commit does not wait for the disk: the log is
//   flushed at checkpoints and by Save. A power loss can undo the last
//   commits but never leaves the database inconsistent. Where the log cannot
//   be used (some network file systems) the rollback journal with full
//   syncs stays;
// - 1 KiB pages for a new database: a commit writes each page it touches
//   (the row's page and two index pages), so small pages write a quarter
//   of the bytes;
// - a checkpoint once the log holds 64 MiB instead of 1000 pages, so pages
//   changed over and over reach the database file (and the disk) far less
//   often;
// - a busy timeout, so a second process waits for a lock instead of failing.
void configure(::sqlite3* db) {
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA page_size=1024", nullptr, nullptr, nullptr);
  ::sqlite3_stmt* stmt = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    auto mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    wal = mode && std::string_view(mode) == "wal";
  }
  sqlite3_finalize(stmt);
  if (!wal) return;
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // In pages, which are 1 KiB in new databases and may be larger in old ones.
  int pageSize = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    pageSize = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  if (pageSize > 0) sqlite3_wal_autocheckpoint(db, (64 << 20) / pageSize);
}

// Column readers for Entries: false when the value cannot be read into the
// field (NULL, or text that is not a whole number).
bool readText(::sqlite3_stmt* stmt, int column, std::string& out) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return false;
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  out.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
  return true;
}

bool readInteger(::sqlite3_stmt* stmt, int column, int64_t& out) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      out = sqlite3_column_int64(stmt, column);
      return true;
    case SQLITE_FLOAT: {
      double number = sqlite3_column_double(stmt, column);
      if (number != std::trunc(number) || std::fabs(number) >= 9.2e18) return false;
      out = static_cast<int64_t>(number);
      return true;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      std::string text;
      readText(stmt, column, text);
      std::string_view digits(text);
      if (digits.starts_with('+')) digits.remove_prefix(1);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
      return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
    }
    default:
      return false;
  }
}

// The extra files column; false when it holds no such list.
bool readExtraFiles(::sqlite3_stmt* stmt, int column, std::vector<ExtraFile>& out) {
  std::string text;
  if (!readText(stmt, column, text)) return false;
  auto files = decodeExtraFiles(text);
  if (!files) return false;
  out = std::move(*files);
  return true;
}

// Reads every row of a running SELECT of the ten entry columns.
Result<Reading> readRows(Run& run) {
  EntryMap entries;
  int64_t unreadable = 0;
  int step;
  while ((step = run.step()) == SQLITE_ROW) {
    Entry e;
    if (!readEntry(run.get(), e)) {
      ++unreadable;
      continue;
    }
    std::string id = e.ID;
    entries.insert_or_assign(std::move(id), std::move(e));
  }
  // Anything but the end of the rows (a damaged page, an I/O error) leaves
  // rows unread, and the caller must not take the rest for the whole.
  if (step != SQLITE_DONE) return errorf("read {}: {}", kFileName, sqlite3_errstr(step));
  return Reading{std::move(entries), unreadable};
}

Result<Reading> readRows(Connection& conn, std::string_view sql) {
  Run run(conn, sql);
  if (!run) return errorf("read {}: {}", kFileName, lastError(conn.db()).message);
  return readRows(run);
}

}  // namespace

// One row of a SELECT of the ten entry columns; false when a column cannot
// be read into its field.
bool readEntry(::sqlite3_stmt* row, Entry& e) {
  if (!readText(row, 0, e.ID) || !readText(row, 1, e.Filename) || !readText(row, 2, e.Path) ||
      !readInteger(row, 3, e.Size) || !readText(row, 4, e.Cloud) || !readText(row, 5, e.Checksum) ||
      !readInteger(row, 6, e.Exported) || !readInteger(row, 7, e.SourceSize) || !readInteger(row, 8, e.SourceMtime) ||
      !readExtraFiles(row, 9, e.ExtraFiles)) {
    return false;
  }
  if (e.Path.empty()) e.Path = e.Filename;
  return true;
}

Store::Store(std::string path, OpenerFunc open) : openFunc(std::move(open)), path_(std::move(path)) {}

Store::~Store() { Close(); }

std::shared_ptr<Connection> Store::connection() const {
  std::lock_guard lock(mu_);
  return conn_;
}

void Store::Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) {
  AddEntry(NewEntry(id, filename, "", size, cloud));
}

namespace {

IndexedEntry indexed(const Entry& e) {
  const EntrySummary s = summaryOf(e);
  return IndexedEntry{0, 0, s.HasExtraFiles, s.SourceSize, s.SourceMtime, s.PathHash, s.Size};
}

// Calls `each` with every readable row of the downloads table, with the
// connection's mutex held; unreadable rows are left out.
void forEachRow(Connection& conn, const std::function<void(const Entry&)>& each) {
  Run run(conn, schema::kAllEntries);
  if (!run) return;
  while (run.step() == SQLITE_ROW) {
    Entry e;
    if (readEntry(run.get(), e)) each(e);
  }
}

}  // namespace

void Store::AddEntry(const Entry& e) {
  std::lock_guard lock(mu_);
  if (!conn_) return;
  std::lock_guard dbLock(conn_->mu);
  Run run(*conn_, schema::kPutEntry);
  run.bind(1, e.ID).bind(2, e.Filename).bind(3, e.Path.empty() ? e.Filename : e.Path);
  run.bind(4, e.Size).bind(5, e.Cloud).bind(6, e.Checksum).bind(7, e.Exported);
  const std::string extraFiles = encodeExtraFiles(e.ExtraFiles);
  run.bind(8, e.SourceSize).bind(9, e.SourceMtime).bind(10, extraFiles);
  ++added_;
  if (run.step() != SQLITE_DONE) {
    ++unwritten_;
    if (!writeError_) writeError_ = lastError(conn_->db());
    return;
  }
  Entry recorded = e;
  if (recorded.Path.empty()) recorded.Path = recorded.Filename;
  index_.put(e.ID, indexed(recorded));
}

void Store::Close() {
  std::shared_ptr<Connection> conn;  // outlives the lock on its mutex
  std::lock_guard lock(mu_);
  conn = std::move(conn_);
  index_ = EntryIndex();
  if (!conn) return;
  std::lock_guard dbLock(conn->mu);
  conn->close();
}

EntryMap Store::Entries() {
  std::lock_guard lock(mu_);
  if (!conn_) return {};
  std::lock_guard dbLock(conn_->mu);
  auto rows = readAllRows(*conn_);
  return rows ? rows->entries() : EntryMap{};
}

Result<Reading> readAllRows(Connection& conn) {
  Run run(conn, schema::kAllEntries);
  if (!run) {
    Error error = lastError(conn.db());
    if (error.message.starts_with("no such table")) return Reading{};
    if (!error.message.starts_with("no such column")) return errorf("read {}: {}", kFileName, error.message);
    Run beforeExtraFiles(conn, schema::kAllEntriesBeforeExtraFiles);
    if (beforeExtraFiles) return readRows(beforeExtraFiles);
    Run beforeSource(conn, schema::kAllEntriesBeforeSource);
    if (beforeSource) return readRows(beforeSource);
    return readRows(conn, schema::kAllEntriesBeforePath);
  }
  return readRows(run);
}

std::optional<EntrySummary> Store::Summary(std::string_view id) {
  std::lock_guard lock(mu_);
  const IndexedEntry* found = conn_ ? index_.find(id) : nullptr;
  if (!found) return std::nullopt;
  return EntrySummary{found->sourceSize, found->sourceMtime, found->pathHash, found->size, found->hasExtraFiles};
}

size_t Store::Count() {
  std::lock_guard lock(mu_);
  return conn_ ? index_.size() : 0;
}

void Store::ForEach(const std::function<void(const Entry&)>& each) {
  std::lock_guard lock(mu_);
  if (!conn_) return;
  std::lock_guard dbLock(conn_->mu);
  forEachRow(*conn_, each);
}

std::optional<Entry> Store::Find(std::string_view id) {
  std::lock_guard lock(mu_);
  if (!conn_ || !index_.find(id)) return std::nullopt;
  std::lock_guard dbLock(conn_->mu);
  Run run(*conn_, schema::kFindEntry);
  std::string key(id);
  run.bind(1, key);
  Entry e;
  if (run.step() != SQLITE_ROW || !readEntry(run.get(), e)) return std::nullopt;
  return e;
}

bool Store::Has(std::string_view id) {
  std::lock_guard lock(mu_);
  return conn_ && index_.find(id) != nullptr;
}

Result<void> Store::OpenAppend() {
  std::lock_guard lock(mu_);
  if (conn_) return {};
  if (auto r = fs::mkdirAll(paths::dir(path_), 0755); !r) return r;
  auto opened = openFunc("sqlite", path_);
  if (!opened) return errorf("open sqlite: {}", opened.error().message);
  ::sqlite3* db = *opened;
  configure(db);
  ExecFunc exec = execFunc ? execFunc : ExecFunc(execStatement);
  if (auto r = exec(db, schema::kCreateDownloads); !r) {
    sqlite3_close_v2(db);
    return errorf("create table: {}", r.error().message);
  }
  // Columns later versions added; each fails, as it should, where the
  // column is there already.
  (void)exec(db, schema::kAddPath);
  (void)exec(db, schema::kAddChecksum);
  (void)exec(db, schema::kAddSourceSize);
  (void)exec(db, schema::kAddSourceMtime);
  (void)exec(db, schema::kAddExtraFiles);
  if (auto r = exec(db, schema::kCreateDownloadsIndex); !r) {
    sqlite3_close_v2(db);
    return errorf("create index: {}", r.error().message);
  }
  conn_ = std::make_shared<Connection>(db);
  std::lock_guard dbLock(conn_->mu);
  forEachRow(*conn_, [this](const Entry& e) { index_.put(e.ID, indexed(e)); });
  return {};
}

Result<void> Store::Save() {
  std::lock_guard lock(mu_);
  if (writeError_) {
    return errorf("{} of {} entries could not be recorded in {}: {}", unwritten_, added_, path_, writeError_->message);
  }
  if (!conn_) return {};
  std::lock_guard dbLock(conn_->mu);
  // Every entry is already committed; with synchronous=NORMAL the last
  // commits may still sit unflushed in the write-ahead log, and a
  // checkpoint flushes it to stable storage.
  if (sqlite3_wal_checkpoint_v2(conn_->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK) {
    return errorf("checkpoint: {}", lastError(conn_->db()).message);
  }
  return {};
}

std::shared_ptr<Store> Load(const std::string& dir) {
  return std::make_shared<Store>(paths::join({dir, kFileName}), openDatabase);
}

}  // namespace keepframe::manifest::sqlite

namespace keepframe::manifest::sqlite {

Result<void> writeDatabaseFile(const std::string& path, const EntryMap& entries) {
  auto opened = openDatabase("sqlite", path);
  if (!opened) return errorf("open sqlite: {}", opened.error().message);
  Connection conn(*opened);
  std::lock_guard lock(conn.mu);
  // One transaction: the file holds every entry or, after a crash, none.
  for (const char* statement : {"PRAGMA page_size=1024", "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL",
                                schema::kCreateDownloads, schema::kAddSourceSize, schema::kAddSourceMtime,
                                schema::kAddExtraFiles, schema::kCreateDownloadsIndex, "BEGIN"}) {
    if (auto r = execStatement(conn.db(), statement); !r) return r;
  }
  for (const auto& [id, e] : entries) {
    Run run(conn, schema::kPutEntry);
    run.bind(1, id).bind(2, e.Filename).bind(3, e.Path.empty() ? e.Filename : e.Path);
    run.bind(4, e.Size).bind(5, e.Cloud).bind(6, e.Checksum).bind(7, e.Exported);
    const std::string extraFiles = encodeExtraFiles(e.ExtraFiles);
    run.bind(8, e.SourceSize).bind(9, e.SourceMtime).bind(10, extraFiles);
    if (run.step() != SQLITE_DONE) return errorf("write {}: {}", path, lastError(conn.db()).message);
  }
  return execStatement(conn.db(), "COMMIT");
}

}  // namespace keepframe::manifest::sqlite
