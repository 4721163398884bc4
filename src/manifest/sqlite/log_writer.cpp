#include "manifest/sqlite/log_writer.h"

#include "manifest/sqlite/connection.h"
#include "manifest/sqlite/schema.h"
#include "manifest/sqlite/store.h"

namespace keepframe::manifest::sqlite {

LogWriter::LogWriter(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}

void LogWriter::Close() {}

void LogWriter::Log(const LogEntry& e) {
  if (!conn_) return;
  std::lock_guard lock(conn_->mu);
  Run run(*conn_, schema::kPutLog);
  run.bind(1, e.Timestamp).bind(2, e.Level).bind(3, e.Event).bind(4, e.AssetID).bind(5, e.Album);
  run.bind(6, e.Filename).bind(7, e.Size).bind(8, e.Cloud).bind(9, e.DurationMs).bind(10, e.Message);
  (void)run.step();  // a log line that cannot be stored is not worth failing the export over
}

Result<std::shared_ptr<LogWriter>> NewLogWriter(std::shared_ptr<Connection> conn) {
  {
    std::lock_guard lock(conn->mu);
    ::sqlite3* db = conn->db();
    if (!db) return Error{"sql: database is closed"};
    if (auto r = execStatement(db, schema::kCreateLogs); !r) return r.error();
    // The indexes only speed up reading the log; it works without them.
    (void)execStatement(db, schema::kCreateLogsTsIndex);
    (void)execStatement(db, schema::kCreateLogsEventIndex);
  }
  return std::make_shared<LogWriter>(std::move(conn));
}

}  // namespace keepframe::manifest::sqlite
