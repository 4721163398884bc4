#pragma once

#include <memory>

#include "base/error.h"
#include "manifest/types.h"

namespace keepframe::manifest::sqlite {

class Connection;

// Export events as rows of the logs table, in the store's database. The
// database belongs to the store: Close here does nothing, and events logged
// after the store closed are dropped.
class LogWriter final : public manifest::LogWriter {
 public:
  explicit LogWriter(std::shared_ptr<Connection> conn);
  void Close() override;
  void Log(const LogEntry& e) override;

 private:
  std::shared_ptr<Connection> conn_;
};

// Ensures the logs table (and its indexes) in `conn`'s database.
Result<std::shared_ptr<LogWriter>> NewLogWriter(std::shared_ptr<Connection> conn);

}  // namespace keepframe::manifest::sqlite
