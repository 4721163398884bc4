#include "maintenance/manifest_repair.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>

#include "base/atomic_file.h"
#include "base/backup_lock.h"
#include "base/backup_names.h"
#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/paths.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "maintenance/load_entries.h"
#include "manifest/conversion.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "manifest/salvage.h"

namespace keepframe {

namespace {

enum class Outcome { unchanged, repaired, skipped };

// One recorded file compared with the file on disk: `absent` when it cannot
// be inspected, is a directory or is empty; `unreadable` when its checksum
// was asked for and could not be computed.
enum class FileOutcome { unchanged, changed, absent, unreadable };

// Takes the size on disk of `path` below the backup `dir` and, when asked
// for and missing, the checksum. A path that leaves the backup names no
// file of it.
FileOutcome repairFile(FileSystem& fs, const std::string& dir, const std::string& path, int64_t& size,
                       std::string& checksum, bool addChecksum) {
  const std::string full = paths::join({dir, path});
  if (!paths::insideRoot(dir, full)) return FileOutcome::absent;
  auto info = fs.stat(full);
  if (!info || info->isDir || info->size == 0) return FileOutcome::absent;
  bool changed = false;
  if (info->size != size) {
    size = info->size;
    changed = true;
  }
  // Only missing checksums are computed: a recorded one is what a deep
  // verify compares the file against, so it is never replaced.
  if (addChecksum && checksum.empty()) {
    auto digest = fileSHA256(fs, full);
    if (!digest) return FileOutcome::unreadable;
    checksum = std::move(*digest);
    changed = true;
  }
  return changed ? FileOutcome::changed : FileOutcome::unchanged;
}

// Compares one entry with its files. On `repaired`, `updated` holds the
// entry to record: the sizes on disk and, when asked for and missing, the
// files' checksums; everything else as it was. An extra file that is not
// there keeps what was recorded of it (verify reports it); one whose
// checksum cannot be computed skips the entry, as its media file does.
Outcome repairEntry(FileSystem& fs, const std::string& dir, const std::string& id, const manifest::Entry& entry,
                    const std::string& path, bool addChecksum, manifest::Entry& updated) {
  updated = entry;
  updated.ID = id;
  FileOutcome main = repairFile(fs, dir, path, updated.Size, updated.Checksum, addChecksum);
  if (main == FileOutcome::absent || main == FileOutcome::unreadable) return Outcome::skipped;
  bool changed = main == FileOutcome::changed;
  for (manifest::ExtraFile& extra : updated.ExtraFiles) {
    FileOutcome outcome = repairFile(fs, dir, extra.Path, extra.Size, extra.Checksum, addChecksum);
    if (outcome == FileOutcome::unreadable) return Outcome::skipped;
    changed = changed || outcome == FileOutcome::changed;
  }
  return changed ? Outcome::repaired : Outcome::unchanged;
}

// Where the damaged file is kept: beside it, named for the time of the
// repair (UTC), never over an earlier copy.
std::string damagedCopyPath(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string copy = path + ".damaged-" + stamp;
  for (int n = 2; fs::lstatFile(copy).ok(); ++n) copy = path + ".damaged-" + stamp + "-" + std::to_string(n);
  return copy;
}

// Copies the damaged file, and a database's log or journal under the
// copy's name, byte for byte.
Result<void> keepDamagedCopy(FileSystem& fs, const std::string& path, const std::string& copy) {
  for (const char* suffix : {"", "-wal", "-journal"}) {
    if (*suffix && !fs::lstatFile(path + suffix).ok()) continue;
    auto bytes = fs::readFile(path + suffix);
    if (!bytes) return bytes.error();
    const std::string target = copy + suffix;
    if (auto r = writeFileAtomically(fs, target, "." + paths::base(target) + ".tmp-*", *bytes, 0644); !r) return r;
  }
  return {};
}

// The manifest file of `dir` as it is: the requested backend's, else the
// other one there.
std::shared_ptr<const manifest::Adapter> manifestThere(const std::string& dir, const manifest::Format& format) {
  auto requested = manifest::Default.adapter(format);
  if (requested && (*requested)->Exists(dir)) return *requested;
  for (const auto& a : manifest::Default.adapters) {
    if (a->Exists(dir)) return a;
  }
  return nullptr;
}

// What salvaging found, and where the damaged file is (or would be) kept.
struct SalvageReport {
  manifest::Salvage found;
  std::string copy;
};

// Replaces a manifest with unreadable entries by one of every entry that
// can still be read, keeping the damaged file whole beside it. Prints the
// lost IDs and the counts unless the report goes out as JSON.
Result<SalvageReport> salvage(FileSystem& fs, const manifest::Adapter& a, const std::string& dir, bool dryRun,
                              bool json, std::ostream& out) {
  const std::string path = a.Path(dir);
  auto found = manifest::SalvageManifestFile(a, path);
  if (!found) return errorf("salvage {}: {}", path, found.error().message);
  for (auto& [id, entry] : found->entries) entry.ID = id;
  const std::string copy = damagedCopyPath(path);
  if (!dryRun) {
    if (auto kept = keepDamagedCopy(fs, path, copy); !kept) return errorf("keep {}: {}", path, kept.error().message);
    if (auto replaced = manifest::ReplaceManifest(fs, dir, a, found->entries); !replaced) return replaced.error();
  }
  if (!json) {
    for (const std::string& id : found->lostIDs) out << id << "\tlost\n";
    out << (dryRun ? "would keep\t" : "kept\t") << copy << "\n"
        << "salvaged\t" << found->entries.size() << "\n"
        << "lost\t" << found->lost << "\n";
  }
  return SalvageReport{std::move(*found), copy};
}

// An entry repaired (or, in a dry run, that would be), for --json.
struct RepairedEntry {
  std::string id;
  std::string path;
};

void writeJson(JsonWriter& w, const RepairedEntry& e) {
  w.beginObject().field("id", e.id).field("path", e.path).endObject();
}

// Closes the manifest however the command ends.
struct ManifestCloser {
  std::shared_ptr<manifest::Manifest> m;
  ~ManifestCloser() {
    if (m) m->Close();
  }
};

}  // namespace

int cmdManifest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  RealFileSystem fs;
  return cmdManifest(args, out, err, bridge, fs);
}

int cmdManifest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                FileSystem& fs) {
  if (args.empty() || args[0] != "repair") {
    err << "error: expected manifest repair\n";
    return exitErr;
  }
  const std::string dir = flagVal(args, "--out");
  if (dir.empty()) {
    err << "error: --out is required\n";
    return exitErr;
  }
  // Read once into what the repair needs: whether to add checksums.
  const std::string checksum = optionValue(args, "--checksum");
  if (checksum != "none" && checksum != "sha256") {
    err << "error: "
        << optionProblem(args, "--checksum", "--checksum must be none or sha256, got " + quote(checksum)) << "\n";
    return exitErr;
  }
  const bool addChecksum = checksum == "sha256";
  auto format = manifestFormatOption(args, err);
  if (!format) return exitErr;
  const bool dryRun = hasFlag(args, "--dry-run");
  // A real run would make a manifest in a directory that is no backup, and
  // the lock with it: refused first, so that nothing is left there.
  if (!dryRun && !holdsBackup(dir)) {
    err << "error: " << dir << " holds no keepframe backup (no downloads.jsonl, downloads.db or .keepframe)\n";
    return exitErr;
  }
  const bool json = hasFlag(args, "--json");
  // Held until the manifest has closed; a dry run writes nothing and takes none.
  auto lock = dryRun ? Result<BackupLock>(BackupLock()) : lockBackup(fs, dir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  // A manifest with unreadable entries is salvaged first: what can be read
  // becomes the manifest, the damaged file is kept beside it.
  if (!dryRun) {
    if (auto finished = manifest::FinishConversion(fs, manifest::Default, dir); !finished) {
      err << "error: " << finished.error().message << "\n";
      return exitErr;
    }
  }
  std::optional<SalvageReport> salvaged;
  auto damaged = manifest::ReadManifest(fs, manifest::Default, dir, *format, false);
  if (!damaged || damaged->reading.unreadable > 0) {
    auto source = manifestThere(dir, *format);
    if (!source) {
      err << "error: " << (damaged ? std::string("no manifest in ") + dir : damaged.error().message) << "\n";
      return exitErr;
    }
    auto report = salvage(fs, *source, dir, dryRun, json, out);
    if (!report) {
      err << "error: " << report.error().message << "\n";
      return exitErr;
    }
    salvaged = std::move(*report);
  }

  // A real run opens the manifest for writing (which converts one kept in
  // the other format); both read the entries as they are on disk, so a dry
  // run finds exactly what the real run will.
  ManifestCloser closer;
  if (!dryRun) {
    auto opened = manifest::Default.Open(fs, dir, *format);
    if (!opened) {
      err << "error: " << opened.error().message << "\n";
      return exitErr;
    }
    closer.m = std::move(*opened);
    if (auto prepared = closer.m->OpenAppend(); !prepared) {
      err << "error: " << prepared.error().message << "\n";
      return exitErr;
    }
  }
  manifest::EntryMap entries;
  if (dryRun && salvaged) {
    entries = salvaged->found.entries;
  } else {
    auto m = manifest::ReadManifest(fs, manifest::Default, dir, *format, false);
    if (!m) {
      err << "error: " << m.error().message << "\n";
      return exitErr;
    }
    entries = m->reading.entries();
  }

  // By ID, so that the output is the same on every run.
  std::vector<const manifest::EntryMap::value_type*> ordered;
  ordered.reserve(entries.size());
  for (const auto& item : entries) ordered.push_back(&item);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  int repaired = 0;
  int skipped = 0;
  bool cancelled = false;
  std::vector<RepairedEntry> repairedEntries;
  for (const auto* item : ordered) {
    // Between files: what was recorded so far is saved below.
    if (bridge.IsCancelled()) {
      cancelled = true;
      break;
    }
    const auto& [id, entry] = *item;
    const std::string& path = entry.Path.empty() ? entry.Filename : entry.Path;
    manifest::Entry updated;
    Outcome outcome = path.empty() ? Outcome::skipped : repairEntry(fs, dir, id, entry, path, addChecksum, updated);
    if (outcome == Outcome::skipped) {
      ++skipped;
    } else if (outcome == Outcome::repaired) {
      if (json) {
        repairedEntries.push_back({id, path});
      } else {
        out << id << "\t" << path << "\trepaired\n";
      }
      if (closer.m) closer.m->AddEntry(updated);
      ++repaired;
    }
  }

  if (closer.m) {
    if (auto saved = closer.m->Save(); !saved) {
      err << "error: " << saved.error().message << "\n";
      return exitErr;
    }
  }
  if (json) {
    JsonWriter w;
    w.beginObject().field("entries", repairedEntries).field("repaired", repaired).field("skipped", skipped);
    if (salvaged) {
      w.field(dryRun ? "would_keep" : "kept", salvaged->copy)
          .field("salvaged", static_cast<int64_t>(salvaged->found.entries.size()))
          .field("lost", salvaged->found.lost)
          .field("lost_ids", salvaged->found.lostIDs);
    }
    out << w.endObject().str() << "\n";
  } else {
    out << "repaired\t" << repaired << "\n"
        << "skipped\t" << skipped << "\n";
  }
  return cancelled ? exitInterrupted : exitOK;
}

}  // namespace keepframe
