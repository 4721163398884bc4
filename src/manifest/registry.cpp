#include "manifest/registry.h"

#include <filesystem>
#include <system_error>

#include "base/atomic_file.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/quote.h"
#include "manifest/conversion.h"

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

Format Registry::FormatInUse(const std::string& dir, const Format& wanted) const {
  auto chosen = adapter(wanted);
  if (chosen && (*chosen)->Exists(dir)) return wanted;
  for (const auto& other : adapters) {
    if (other->Format() != wanted && other->Exists(dir)) return other->Format();
  }
  return wanted;
}

Result<std::shared_ptr<const Adapter>> Registry::adapter(const Format& format) const {
  for (const auto& a : adapters) {
    if (a->Format() == format) return a;
  }
  return unknownFormat(format);
}

Result<std::shared_ptr<Manifest>> Registry::Open(FileSystem& fs, const std::string& dir, const Format& format) const {
  auto dst = adapter(format);
  if (!dst) return dst.error();
  if (auto finished = FinishConversion(fs, *this, dir); !finished) return finished.error();
  if ((*dst)->Exists(dir)) return (*dst)->Open(fs, dir);
  for (const auto& src : adapters) {
    if (src->Format() == (*dst)->Format()) continue;
    if (src->Exists(dir)) return ConvertManifest(fs, dir, *src, **dst);
  }
  return (*dst)->Open(fs, dir);
}

Result<std::shared_ptr<LogWriter>> Registry::OpenLogWriter(FileSystem& fs, Manifest* m, const std::string& dir,
                                                           const Format& format) const {
  auto a = adapter(format);
  if (!a) return a.error();
  return (*a)->OpenLogWriter(fs, m, dir);
}

namespace {

// A database's journal files: left behind, they would be applied to a later
// database of the same name.
void removeJournals(FileSystem& fs, const std::string& source) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (fs.lstat(source + suffix).ok()) (void)fs.remove(source + suffix);  // stale either way
  }
}

// Temporary targets of conversions that were killed while writing them.
void removeStaleTargets(FileSystem& fs, const Registry& reg, const std::string& dir) {
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = item.path().filename().string();
    for (const auto& a : reg.adapters) {
      if (name.starts_with("." + paths::base(a->Path(dir)) + ".tmp-")) (void)fs.remove(item.path().string());  // stale
    }
  }
}

// Leaves a source whole in its one file before it is renamed: opening it
// for writing rolls back a database's interrupted transaction, and closing
// the last connection folds its write-ahead log in and removes it.
Result<void> settle(FileSystem& fs, const std::string& dir, const Adapter& src) {
  auto opened = src.Open(fs, dir);
  if (!opened) return opened.error();
  if (auto prepared = (*opened)->OpenAppend(); !prepared) {
    (*opened)->Close();
    return prepared.error();
  }
  (*opened)->Close();
  for (const char* suffix : {"-wal", "-journal"}) {
    const std::string left = src.Path(dir) + suffix;
    if (fs.lstat(left).ok()) return errorf("{} is still there", left);
  }
  return {};
}

}  // namespace

std::string setAsidePath(const std::string& manifestPath) { return manifestPath + ".converting"; }

Result<AtomicFile> writeManifestBeside(FileSystem& fs, const std::string& dir, const Adapter& dst,
                                       const EntryMap& entries) {
  const std::string final = dst.Path(dir);
  // The manifest is read by anyone who may read the backup.
  auto target = AtomicFile::begin(fs, final, "." + paths::base(final) + ".tmp-*", 0644);
  if (!target) return errorf("open {} for write: {}", dst.Format(), target.error().message);
  if (auto written = dst.WriteFile(fs, target->tempPath(), entries); !written) {
    return errorf("save {}: {}", dst.Format(), written.error().message);
  }
  auto back = dst.ReadFile(fs, target->tempPath(), true);
  if (!back) return errorf("save {}: read back: {}", dst.Format(), back.error().message);
  if (back->unreadable != 0 || back->entries() != entries) {
    return errorf("save {}: read back {} of {} entries", dst.Format(), back->size(), entries.size());
  }
  return target;
}

Result<void> ReplaceManifest(FileSystem& fs, const std::string& dir, const Adapter& a, const EntryMap& entries) {
  auto target = writeManifestBeside(fs, dir, a, entries);
  if (!target) return target.error();
  // The old file's log or journal would be applied to the new one.
  removeJournals(fs, a.Path(dir));
  return target->commit();
}

// The set-aside source tells how far a conversion got: with another
// manifest in place the target was placed, and only the removal remains;
// without one the target never got its name, and the source goes back.
Result<void> FinishConversion(FileSystem& fs, const Registry& reg, const std::string& dir) {
  removeStaleTargets(fs, reg, dir);
  for (const auto& src : reg.adapters) {
    const std::string source = src->Path(dir);
    const std::string aside = setAsidePath(source);
    if (!fs.lstat(aside).ok()) continue;
    if (src->Exists(dir)) {
      return errorf("both {} and {} are there; keep the one that holds the backup's entries and remove the other",
                    source, aside);
    }
    bool placed = false;
    for (const auto& other : reg.adapters) placed = placed || (other != src && other->Exists(dir));
    if (placed) {
      removeJournals(fs, source);
      if (auto r = fs.remove(aside); !r) return r.error();
    } else if (auto r = fs.rename(aside, source); !r) {
      return r.error();
    }
    if (auto synced = fs.syncDir(dir); !synced) return synced.error();
  }
  return {};
}

Result<std::shared_ptr<Manifest>> ConvertManifest(FileSystem& fs, const std::string& dir, const Adapter& src,
                                                  const Adapter& dst) {
  const std::string source = src.Path(dir);
  if (auto settled = settle(fs, dir, src); !settled) {
    return errorf("open {} for read: {}", src.Format(), settled.error().message);
  }
  // Read-only, so that a source that cannot be read whole stays untouched.
  auto reading = src.ReadFile(fs, source, true);
  if (!reading) return errorf("open {} for read: {}", src.Format(), reading.error().message);
  if (reading->unreadable > 0) {
    return errorf("open {} for read: {} has {}; it is left as it is", src.Format(), source,
                  unreadableEntries(reading->unreadable));
  }
  EntryMap entries = reading->entries();
  for (auto& [id, entry] : entries) entry.ID = id;

  auto beside = writeManifestBeside(fs, dir, dst, entries);
  if (!beside) return beside.error();

  // The source is renamed aside before the target takes its name, so that
  // at every moment exactly one manifest is there; FinishConversion
  // completes or undoes a conversion stopped in between.
  const std::string aside = setAsidePath(source);
  if (auto r = fs.rename(source, aside); !r) return r.error();
  if (auto committed = beside->commit(); !committed) {
    if (fs.rename(aside, source).ok()) (void)fs.syncDir(dir);  // else the next open puts it back
    return committed.error();
  }
  removeJournals(fs, source);
  if (auto r = fs.remove(aside); !r) return r.error();
  if (auto synced = fs.syncDir(dir); !synced) return synced.error();

  auto opened = dst.Open(fs, dir);
  if (!opened) return errorf("open {} for write: {}", dst.Format(), opened.error().message);
  std::shared_ptr<Manifest> target = std::move(*opened);
  if (auto r = target->OpenAppend(); !r) {
    target->Close();
    return errorf("open {} for write: {}", dst.Format(), r.error().message);
  }
  return target;
}

}  // namespace keepframe::manifest
