#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "base/error.h"

namespace keepframe::manifest::sqlite {

// One open database shared by a store and the log writers made for it. Every
// use of the handle and its statements happens under `mu`, so the store and
// its writers may be called from several threads.
class Connection {
 public:
  explicit Connection(::sqlite3* db) : db_(db) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::mutex mu;

  // The rest requires `mu` to be held.

  // Null once closed.
  ::sqlite3* db() const { return db_; }
  // The statement for `sql`, prepared on its first use and kept until the
  // connection closes; null when closed or when it cannot be prepared.
  // `sql` is kept as the key, so it must be a constant text.
  ::sqlite3_stmt* statement(std::string_view sql);
  // Finalizes the kept statements; the database stays open.
  void closeStatements();
  // Finalizes the statements and closes the database.
  void close();

 private:
  ::sqlite3* db_;
  std::vector<std::pair<std::string_view, ::sqlite3_stmt*>> statements_;
};

// One run of a kept statement: bind, step, and on destruction reset it for
// the next run. Requires the connection's `mu` to be held.
class Run {
 public:
  Run(Connection& conn, std::string_view sql) : stmt_(conn.statement(sql)) {}
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  // Parameters count from 1. Text is bound as text even when empty.
  Run& bind(int index, const std::string& text);
  Run& bind(int index, int64_t number);
  // SQLITE_ROW, SQLITE_DONE, or an error code (also after a failed bind).
  int step();
  ::sqlite3_stmt* get() const { return stmt_; }

 private:
  ::sqlite3_stmt* stmt_;
  bool bindFailed_ = false;
};

// The message of the connection's last error.
Error lastError(::sqlite3* db);

}  // namespace keepframe::manifest::sqlite
