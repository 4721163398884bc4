/*
 * Connects the JSON-lines store to the generic manifest interface. Open and ReadFile load the file
 * through loadFile and turn a store that stopped on a read error into that error. WriteFile
 * rewrites a whole file from a map. A log writer goes to its own file in the manifest's directory.
 */
#include "manifest/jsonl/adapter.h"

#include "base/backup_names.h"
#include "base/paths.h"
#include "manifest/file_log.h"
#include "manifest/jsonl/store.h"

namespace keepframe::manifest::jsonl {

std::vector<std::string> Adapter::Aliases() const { return {"json"}; }

bool Adapter::Exists(const std::string& dir) const { return FileExists(Path(dir)); }

manifest::Format Adapter::Format() const { return "jsonl"; }

Result<std::shared_ptr<Manifest>> Adapter::Open(FileSystem& fs, const std::string& dir) const {
  // A manifest read only in part would have the run export again what it
  // already holds; better to stop and say why.
  auto store = Load(fs, dir);
  if (store->readError()) return *store->readError();
  return std::shared_ptr<Manifest>(std::move(store));
}

// The Manifest argument is unused; the log is a separate file beside the manifest.
Result<std::shared_ptr<LogWriter>> Adapter::OpenLogWriter(FileSystem& fs, Manifest*, const std::string& dir) const {
  return NewFileLogWriter(fs, dir + "/" + kLogName);
}

std::string Adapter::Path(const std::string& dir) const { return paths::join({dir, kFileName}); }

// The bool is ignored. A file read only in part fails here as in Open, while lines that merely
// could not be decoded are passed on as a count.
Result<Reading> Adapter::ReadFile(FileSystem& fs, const std::string& path, bool) const {
  auto store = loadFile(fs, path);
  if (store->readError()) return *store->readError();
  // Taken before the store is moved into the Reading.
  const int64_t unreadable = store->unreadable();
  return Reading{std::shared_ptr<Manifest>(std::move(store)), unreadable};
}

Result<void> Adapter::WriteFile(FileSystem& fs, const std::string& path, const EntryMap& entries) const {
  return writeManifestFile(fs, path, entries);
}

}  // namespace keepframe::manifest::jsonl
