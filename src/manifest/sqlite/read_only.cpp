#include "manifest/sqlite/read_only.h"

#include <sqlite3.h>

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

// A read-only connection creates the write-ahead log and its index beside
// the database when they are missing and leaves them behind. When no log or
// journal is there, nothing is pending and the file can be read as
// immutable, which creates nothing. When one is there (a writer is running
// or crashed), the ordinary read-only mode reads through it without
// changing the database.
Result<::sqlite3*> openReadOnly(const std::string& driver, const std::string& path) {
  if (driver != "sqlite") return errorf("sql: unknown driver {}", quote(driver));
  const bool pending = FileExists(path + "-wal") || FileExists(path + "-journal");
  const std::string uri = "file:" + uriPath(path) + (pending ? "?mode=ro" : "?immutable=1");
  ::sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    Error error = lastError(db);
    sqlite3_close_v2(db);
    return error;
  }
  return db;
}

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

}  // namespace

Result<Reading> ReadEntriesReadOnly(const std::string& path, bool checkIntegrity) {
  if (!FileExists(path)) return Reading{};
  auto opened = openReadOnly("sqlite", path);
  if (!opened) return errorf("open sqlite: {}", opened.error().message);
  Connection conn(*opened);
  std::lock_guard lock(conn.mu);
  if (checkIntegrity) {
    if (auto checked = quickCheck(conn); !checked) return checked.error();
  }
  return readAllRows(conn);
}

}  // namespace keepframe::manifest::sqlite
