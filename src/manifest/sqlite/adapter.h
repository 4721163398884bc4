#pragma once

#include "manifest/types.h"

namespace keepframe::manifest::sqlite {

// "sqlite" (aliases "db", "sqlite3"): downloads.db, logging to its logs table
// when the run's manifest database is open.
class Adapter final : public manifest::Adapter {
 public:
  std::vector<std::string> Aliases() const override;
  bool Exists(const std::string& dir) const override;
  manifest::Format Format() const override;
  Result<std::shared_ptr<Manifest>> Open(FileSystem& fs, const std::string& dir) const override;
  Result<std::shared_ptr<LogWriter>> OpenLogWriter(FileSystem& fs, Manifest* m, const std::string& dir) const override;
  std::string Path(const std::string& dir) const override;
  Result<Reading> ReadFile(FileSystem& fs, const std::string& path, bool checkIntegrity) const override;
  Result<void> WriteFile(FileSystem& fs, const std::string& path, const EntryMap& entries) const override;
};

}  // namespace keepframe::manifest::sqlite
