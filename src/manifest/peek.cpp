#include "manifest/peek.h"

#include "manifest/sqlite/read_only.h"
#include "manifest/sqlite/store.h"

namespace keepframe::manifest {

Result<EntryMap> PeekEntries(const Registry& reg, const std::string& dir, const Format& format) {
  auto requested = reg.adapter(format);
  if (!requested) return requested.error();
  std::shared_ptr<const Adapter> source;
  if ((*requested)->Exists(dir)) {
    source = *requested;
  } else {
    for (const auto& a : reg.adapters) {
      if (a->Format() != format && a->Exists(dir)) {
        source = a;
        break;
      }
    }
  }
  if (!source) return EntryMap{};

  auto opened = source->Open(dir);
  if (!opened) return opened.error();
  std::shared_ptr<Manifest> m = std::move(*opened);
  // An SQLite store shows its rows only once prepared, and preparing writes
  // the schema; its file is read through a read-only connection instead.
  if (auto* store = dynamic_cast<sqlite::Store*>(m.get())) return sqlite::ReadEntriesReadOnly(store->path());
  EntryMap entries = m->Entries();
  m->Close();
  return entries;
}

}  // namespace keepframe::manifest
