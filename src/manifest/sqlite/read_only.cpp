#include "manifest/sqlite/read_only.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/fs.h"
#include "base/quote.h"
#include "manifest/sqlite/connection.h"
#include "manifest/sqlite/schema.h"
#include "manifest/sqlite/store.h"

namespace keepframe::manifest::sqlite {

namespace {

// A file name as a URI path: the characters that would end the path or
// start an escape are percent-encoded.
std::string uriPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Opens the database without changing any file, as immutable: nothing is
// created beside it and no lock is taken, so it reads on a read-only mount.
Result<::sqlite3*> openImmutable(const std::string& path) {
  const std::string uri = "file:" + uriPath(path) + "?immutable=1";
  ::sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    Error error = lastError(db);
    sqlite3_close_v2(db);
    return error;
  }
  return db;
}

// A private copy of a database and its log or journal, where SQLite may
// replay the log or roll back the interrupted transaction as it would in
// place; the directory goes with the object.
class Snapshot {
 public:
  static Result<Snapshot> take(const std::string& path) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    auto dir = fs::mkdirTemp(base.string(), "keepframe-manifest-*");
    if (!dir) return dir.error();
    Snapshot snapshot(*dir);
    for (const char* suffix : {"", "-wal", "-journal"}) {
      const std::string from = path + suffix;
      if (*suffix && !FileExists(from)) continue;
      std::filesystem::copy_file(from, snapshot.path() + suffix, ec);
      if (ec) return errorf("copy {}: {}", from, ec.message());
      // The copy takes the mode of a read-only backup, and a journal is
      // only rolled back in a file that may be written.
      std::filesystem::permissions(snapshot.path() + suffix,
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
      if (ec) return errorf("copy {}: {}", from, ec.message());
    }
    return snapshot;
  }
  Snapshot(Snapshot&& other) noexcept : dir_(std::exchange(other.dir_, "")) {}
  Snapshot& operator=(Snapshot&&) = delete;
  ~Snapshot() {
    if (!dir_.empty()) (void)fs::removeAll(dir_);  // a private temporary directory
  }
  std::string path() const { return dir_ + "/" + std::string(kFileName); }

 private:
  explicit Snapshot(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

// SQLite's quick check: every page and row well formed. Its first finding
// is the error.
Result<void> quickCheck(Connection& conn) {
  Run run(conn, schema::kQuickCheck);
  if (!run) return errorf("check {}: {}", kFileName, lastError(conn.db()).message);
  int step = run.step();
  if (step != SQLITE_ROW) return errorf("check {}: {}", kFileName, sqlite3_errstr(step));
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(run.get(), 0));
  std::string finding = text ? text : "";
  if (finding != "ok") return errorf("{} is damaged: {}", kFileName, finding);
  return {};
}

// Grows the database file at `path` to the page count its header gives.
void padToHeaderSize(const std::string& path) {
  auto header = fs::readFile(path);
  if (!header || header->size() < 100) return;
  auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>((*header)[i])); };
  uint64_t pageSize = (byte(16) << 8) | byte(17);
  if (pageSize == 1) pageSize = 65536;
  const uint64_t pages = (byte(28) << 24) | (byte(29) << 16) | (byte(30) << 8) | byte(31);
  std::error_code ec;
  if (pages * pageSize > header->size()) std::filesystem::resize_file(path, pages * pageSize, ec);
}

// A database opened for reading only: the file itself as immutable, or,
// when a log or journal is beside it, a private copy. The log or journal
// holds commits or an interrupted transaction that only a connection allowed
// to write would apply; the copy is that connection's, and the backup's
// files stay as they are.
struct Reader {
  std::optional<Snapshot> snapshot;
  std::unique_ptr<Connection> conn;

  // With `padded`, always a private copy, grown with zeros to the size its
  // header gives: SQLite refuses a file cut short as a whole, while zeros
  // only make the pages that were cut off unreadable.
  static Result<Reader> open(const std::string& path, bool padded = false) {
    Reader reader;
    if (padded || FileExists(path + "-wal") || FileExists(path + "-journal")) {
      auto taken = Snapshot::take(path);
      if (!taken) return errorf("open sqlite: {}", taken.error().message);
      reader.snapshot.emplace(std::move(*taken));
      if (padded) padToHeaderSize(reader.snapshot->path());
    }
    auto opened = reader.snapshot ? openDatabase("sqlite", reader.snapshot->path()) : openImmutable(path);
    if (!opened) return errorf("open sqlite: {}", opened.error().message);
    reader.conn = std::make_unique<Connection>(*opened);
    return reader;
  }
};

// A statement prepared for one use.
struct Statement {
  ::sqlite3_stmt* stmt = nullptr;
  Statement(::sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

int64_t singleNumber(::sqlite3* db, const std::string& sql) {
  Statement q(db, sql);
  if (!q.stmt || sqlite3_step(q.stmt) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(q.stmt, 0);
}

// The ID index's entries, read until it ends or a damaged page stops it:
// ID and rowid. They name the rows a damaged table page took with it.
std::vector<std::pair<std::string, int64_t>> indexedIDs(::sqlite3* db) {
  std::vector<std::pair<std::string, int64_t>> ids;
  for (const char* index : {"sqlite_autoindex_downloads_1", "idx_downloads_id"}) {
    Statement q(db, fmt::format("SELECT id, rowid FROM downloads INDEXED BY {}", index));
    if (!q.stmt) continue;
    std::vector<std::pair<std::string, int64_t>> found;
    while (sqlite3_step(q.stmt) == SQLITE_ROW) {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0));
      found.emplace_back(text ? text : "", sqlite3_column_int64(q.stmt, 1));
    }
    if (found.size() > ids.size()) ids = std::move(found);
  }
  return ids;
}

}  // namespace

Result<Salvage> salvageDatabaseFile(const std::string& path) {
  if (!FileExists(path)) return Salvage{};
  auto reader = Reader::open(path, true);
  if (!reader) return reader.error();
  ::sqlite3* db = reader->conn->db();
  // Row by row through the table's b-tree, so a damaged page loses only the
  // rows it holds. Rowids run up to the largest one the table or its ID
  // index still shows, or, with both unreadable there, as many rows as the
  // pages could hold.
  const auto ids = indexedIDs(db);
  int64_t last = singleNumber(db, "SELECT max(rowid) FROM downloads");
  for (const auto& [id, rowid] : ids) last = std::max(last, rowid);
  if (last == 0) last = singleNumber(db, "PRAGMA page_count") * singleNumber(db, "PRAGMA page_size") / 8;
  std::unique_ptr<Statement> row;
  for (const char* columns : {schema::kAllEntries, schema::kAllEntriesBeforeExtraFiles, schema::kAllEntriesBeforeSource,
                              schema::kAllEntriesBeforePath}) {
    row = std::make_unique<Statement>(db, std::string(columns) + " WHERE rowid = ?");
    if (row->stmt) break;
  }
  Salvage salvage;
  std::set<std::string> lost;
  int64_t lostWithoutID = 0;
  if (row->stmt) {
    for (int64_t rowid = 1; rowid <= last; ++rowid) {
      sqlite3_reset(row->stmt);
      sqlite3_bind_int64(row->stmt, 1, rowid);
      if (sqlite3_step(row->stmt) != SQLITE_ROW) continue;
      Entry e;
      if (readEntry(row->stmt, e)) {
        std::string id = e.ID;
        salvage.entries.insert_or_assign(std::move(id), std::move(e));
      } else if (sqlite3_column_type(row->stmt, 0) == SQLITE_TEXT) {
        lost.insert(reinterpret_cast<const char*>(sqlite3_column_text(row->stmt, 0)));
      } else {
        ++lostWithoutID;
      }
    }
  }
  for (const auto& [id, rowid] : ids) {
    if (!salvage.entries.contains(id)) lost.insert(id);
  }
  salvage.lost = lostWithoutID + static_cast<int64_t>(lost.size());
  salvage.lostIDs.assign(lost.begin(), lost.end());
  return salvage;
}

Result<Reading> ReadEntriesReadOnly(const std::string& path, bool checkIntegrity) {
  if (!FileExists(path)) return Reading{};
  auto reader = Reader::open(path);
  if (!reader) return reader.error();
  Connection& conn = *reader->conn;
  std::lock_guard lock(conn.mu);
  if (checkIntegrity) {
    if (auto checked = quickCheck(conn); !checked) return checked.error();
  }
  return readAllRows(conn);
}

}  // namespace keepframe::manifest::sqlite
