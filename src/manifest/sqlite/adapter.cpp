/*
 * Fits the SQLite backend to the adapter interface: its file is kFileName in the backup directory,
 * reads go through read-only access, writes build a whole database file, and logs go to the run's
 * open database when there is one.
 */
#include "manifest/sqlite/adapter.h"

#include "base/backup_names.h"
#include "base/paths.h"
#include "manifest/file_log.h"
#include "manifest/sqlite/log_writer.h"
#include "manifest/sqlite/read_only.h"
#include "manifest/sqlite/store.h"

namespace keepframe::manifest::sqlite {

std::vector<std::string> Adapter::Aliases() const { return {"db", "sqlite3"}; }

bool Adapter::Exists(const std::string& dir) const { return FileExists(Path(dir)); }

manifest::Format Adapter::Format() const { return "sqlite"; }

Result<std::shared_ptr<Manifest>> Adapter::Open(FileSystem&, const std::string& dir) const {
  // The FileSystem is unused here; the store is whatever Load returns for dir.
  return std::shared_ptr<Manifest>(Load(dir));
}

Result<std::shared_ptr<manifest::LogWriter>> Adapter::OpenLogWriter(FileSystem& fs, Manifest* m,
                                                                    const std::string& dir) const {
  // The run's own open database takes the events; without one they go to
  // export.log as with the other backend.
  if (auto* store = dynamic_cast<Store*>(m)) {
    // A store with no live connection falls through to the file log, as does any manifest that is
    // not a Store.
    if (auto conn = store->connection()) {
      auto writer = NewLogWriter(std::move(conn));
      if (!writer) return writer.error();
      return std::shared_ptr<manifest::LogWriter>(std::move(*writer));
    }
  }
  return NewFileLogWriter(fs, dir + "/" + kLogName);
}

std::string Adapter::Path(const std::string& dir) const { return paths::join({dir, kFileName}); }

Result<Reading> Adapter::ReadFile(FileSystem&, const std::string& path, bool checkIntegrity) const {
  return ReadEntriesReadOnly(path, checkIntegrity);
}

Result<void> Adapter::WriteFile(FileSystem&, const std::string& path, const EntryMap& entries) const {
  return writeDatabaseFile(path, entries);
}

}  // namespace keepframe::manifest::sqlite
