/*
 * Caches prepared statements per connection and wraps one execution of a cached statement,
 * resetting it afterwards so it can be reused.
 */
#include "manifest/sqlite/connection.h"

namespace keepframe::manifest::sqlite {

Connection::~Connection() { close(); }

::sqlite3_stmt* Connection::statement(std::string_view sql) {
  if (!db_) return nullptr;
  // A linear search by text; failed prepares are not cached, so they are retried on the next call.
  for (auto& [text, stmt] : statements_) {
    if (text == sql) return stmt;
  }
  ::sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace_back(sql, stmt);
  return stmt;
}

void Connection::closeStatements() {
  for (auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
}

void Connection::close() {
  closeStatements();
  // Statements are finalized first, so close_v2 can release the handle rather than leave it
  // pending.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Run::~Run() {
  if (!stmt_) return;
  // Clearing the bindings drops the SQLITE_STATIC pointers into the caller's strings.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Run& Run::bind(int index, const std::string& text) {
  // The text outlives the run: the bindings are cleared before it ends.
  if (stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
                   SQLITE_OK) {
    bindFailed_ = true;
  }
  return *this;
}

Run& Run::bind(int index, int64_t number) {
  if (stmt_ && sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

int Run::step() {
  if (!stmt_) return SQLITE_MISUSE;
  // A failed bind keeps the statement from running with that parameter unset.
  if (bindFailed_) return SQLITE_RANGE;
  return sqlite3_step(stmt_);
}

Error lastError(::sqlite3* db) { return Error{db ? sqlite3_errmsg(db) : "out of memory"}; }

}  // namespace keepframe::manifest::sqlite
