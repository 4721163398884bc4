#include "manifest/jsonl/adapter.h"

#include "base/paths.h"
#include "manifest/file_log.h"
#include "manifest/jsonl/store.h"

namespace keepframe::manifest::jsonl {

std::vector<std::string> Adapter::Aliases() const { return {"json"}; }

bool Adapter::Exists(const std::string& dir) const { return FileExists(Path(dir)); }

manifest::Format Adapter::Format() const { return "jsonl"; }

Result<std::shared_ptr<Manifest>> Adapter::Open(const std::string& dir) const {
  return std::shared_ptr<Manifest>(Load(dir));
}

Result<std::shared_ptr<LogWriter>> Adapter::OpenLogWriter(Manifest*, const std::string& dir) const {
  return NewFileLogWriter(dir + "/export.log");
}

std::string Adapter::Path(const std::string& dir) const { return paths::join({dir, kFileName}); }

}  // namespace keepframe::manifest::jsonl
