#include "manifest/registry.h"

#include "base/atomic_file.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/quote.h"
#include "manifest/read.h"

namespace keepframe::manifest {

namespace {

// Lower-cases a format name. Backend names are ASCII, so besides ASCII only
// the two characters whose lower case is an ASCII letter matter: U+0130
// (capital I with dot) and U+212A (Kelvin sign).
std::string lowerName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (name.substr(i, 2) == "\xC4\xB0") {
      out.push_back('i');
      ++i;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

Error unknownFormat(std::string_view name) {
  return errorf("unknown manifest format {} (use jsonl or sqlite)", quote(name));
}

}  // namespace

Result<Format> Registry::ParseFormat(std::string_view name) const {
  std::string lowered = lowerName(name);
  for (const auto& a : adapters) {
    Format format = a->Format();
    if (lowered == format) return format;
    for (const std::string& alias : a->Aliases()) {
      if (lowered == lowerName(alias)) return format;
    }
  }
  return unknownFormat(name);
}

Result<std::shared_ptr<const Adapter>> Registry::adapter(const Format& format) const {
  for (const auto& a : adapters) {
    if (a->Format() == format) return a;
  }
  return unknownFormat(format);
}

Result<std::shared_ptr<Manifest>> Registry::Open(const std::string& dir, const Format& format) const {
  auto dst = adapter(format);
  if (!dst) return dst.error();
  if ((*dst)->Exists(dir)) return (*dst)->Open(dir);
  for (const auto& src : adapters) {
    if (src->Format() == (*dst)->Format()) continue;
    if (src->Exists(dir)) return ConvertManifest(dir, *src, **dst);
  }
  return (*dst)->Open(dir);
}

Result<std::shared_ptr<LogWriter>> Registry::OpenLogWriter(Manifest* m, const std::string& dir,
                                                           const Format& format) const {
  auto a = adapter(format);
  if (!a) return a.error();
  return (*a)->OpenLogWriter(m, dir);
}

namespace {

// Writes `entries` into a new file in `dst`'s format beside the final name,
// reads it back and compares, and only then gives it the final name: an
// interrupted conversion leaves at most a stray temporary file, never a
// partial manifest that later runs would trust.
Result<void> writeConverted(const std::string& dir, const Adapter& dst, const EntryMap& entries) {
  const std::string final = dst.Path(dir);
  // The manifest is read by anyone who may read the backup.
  auto target = AtomicFile::begin(final, "." + paths::base(final) + ".tmp-*", 0644);
  if (!target) return errorf("open {} for write: {}", dst.Format(), target.error().message);
  if (auto written = dst.WriteFile(target->tempPath(), entries); !written) {
    return errorf("save {}: {}", dst.Format(), written.error().message);
  }
  auto back = dst.ReadFile(target->tempPath(), true);
  if (!back) return errorf("save {}: read back: {}", dst.Format(), back.error().message);
  if (back->unreadable != 0 || back->entries != entries) {
    return errorf("save {}: read back {} of {} entries", dst.Format(), back->entries.size(), entries.size());
  }
  return target->commit();
}

}  // namespace

Result<std::shared_ptr<Manifest>> ConvertManifest(const std::string& dir, const Adapter& src, const Adapter& dst) {
  // Read-only, so that a source that cannot be read whole stays untouched.
  const std::string source = src.Path(dir);
  auto reading = src.ReadFile(source, true);
  if (!reading) return errorf("open {} for read: {}", src.Format(), reading.error().message);
  if (reading->unreadable > 0) {
    return errorf("open {} for read: {} has {}; it is left as it is", src.Format(), source,
                  unreadableEntries(reading->unreadable));
  }
  EntryMap entries = std::move(reading->entries);
  for (auto& [id, entry] : entries) entry.ID = id;
  if (auto written = writeConverted(dir, dst, entries); !written) return written.error();

  // The source goes only now that the target is in place. A database's
  // journal files go with it: left behind, they would be applied to a
  // later database of the same name.
  if (auto r = removeFile(source); !r) return r.error();
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (fs::lstatFile(source + suffix).ok()) (void)removeFile(source + suffix);  // stale either way
  }
  if (auto synced = fs::syncDir(dir); !synced) return synced.error();

  auto opened = dst.Open(dir);
  if (!opened) return errorf("open {} for write: {}", dst.Format(), opened.error().message);
  std::shared_ptr<Manifest> target = std::move(*opened);
  if (auto r = target->OpenAppend(); !r) {
    target->Close();
    return errorf("open {} for write: {}", dst.Format(), r.error().message);
  }
  return target;
}

}  // namespace keepframe::manifest
