#include "maintenance/manifest_repair.h"

#include <algorithm>
#include <memory>

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/paths.h"
#include "base/quote.h"
#include "base/sha256.h"
#include "maintenance/load_entries.h"
#include "manifest/open.h"
#include "manifest/read.h"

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
FileOutcome repairFile(const std::string& dir, const std::string& path, int64_t& size, std::string& checksum,
                       bool addChecksum) {
  const std::string full = paths::join({dir, path});
  if (!paths::insideRoot(dir, full)) return FileOutcome::absent;
  auto info = fs::statFunc(full);
  if (!info || info->isDir || info->size == 0) return FileOutcome::absent;
  bool changed = false;
  if (info->size != size) {
    size = info->size;
    changed = true;
  }
  // Only missing checksums are computed: a recorded one is what a deep
  // verify compares the file against, so it is never replaced.
  if (addChecksum && checksum.empty()) {
    auto digest = fileSHA256(full);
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
Outcome repairEntry(const std::string& dir, const std::string& id, const manifest::Entry& entry,
                    const std::string& path, bool addChecksum, manifest::Entry& updated) {
  updated = entry;
  updated.ID = id;
  FileOutcome main = repairFile(dir, path, updated.Size, updated.Checksum, addChecksum);
  if (main == FileOutcome::absent || main == FileOutcome::unreadable) return Outcome::skipped;
  bool changed = main == FileOutcome::changed;
  for (manifest::ExtraFile& extra : updated.ExtraFiles) {
    FileOutcome outcome = repairFile(dir, extra.Path, extra.Size, extra.Checksum, addChecksum);
    if (outcome == FileOutcome::unreadable) return Outcome::skipped;
    changed = changed || outcome == FileOutcome::changed;
  }
  return changed ? Outcome::repaired : Outcome::unchanged;
}

// Closes the manifest however the command ends.
// An entry repaired (or, in a dry run, that would be), for --json.
struct RepairedEntry {
  std::string id;
  std::string path;
};

void writeJson(JsonWriter& w, const RepairedEntry& e) {
  w.beginObject().field("id", e.id).field("path", e.path).endObject();
}

struct ManifestCloser {
  std::shared_ptr<manifest::Manifest> m;
  ~ManifestCloser() {
    if (m) m->Close();
  }
};

}  // namespace

int cmdManifest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] != "repair") {
    err << "error: expected manifest repair\n";
    return exitErr;
  }
  const std::string dir = flagVal(args, "--out");
  if (dir.empty()) {
    err << "error: --out is required\n";
    return exitErr;
  }
  const std::string checksum = flagValWithDefault(args, "--checksum", "none");
  if (checksum != "none" && checksum != "sha256") {
    err << "error: --checksum must be none or sha256, got " << quote(checksum) << "\n";
    return exitErr;
  }
  auto format = manifestFormatOption(args, err);
  if (!format) return exitErr;
  const bool dryRun = hasFlag(args, "--dry-run");
  // Held until the manifest has closed; a dry run writes nothing and takes none.
  auto lock = dryRun ? Result<BackupLock>(BackupLock()) : lockBackup(dir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  // A real run opens the manifest for writing first (which converts one kept
  // in the other format); both read the entries as they are on disk, so a
  // dry run finds exactly what the real run will.
  ManifestCloser closer;
  if (!dryRun) {
    auto opened = manifest::Default.Open(dir, *format);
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
  auto m = manifest::ReadManifest(manifest::Default, dir, *format, false);
  if (!m) {
    err << "error: " << m.error().message << "\n";
    return exitErr;
  }
  if (m->reading.unreadable > 0) {
    err << "warning: " << m->path << " has " << manifest::unreadableEntries(m->reading.unreadable)
        << "; they are left as they are\n";
  }
  const manifest::EntryMap& entries = m->reading.entries;

  // By ID, so that the output is the same on every run.
  std::vector<const manifest::EntryMap::value_type*> ordered;
  ordered.reserve(entries.size());
  for (const auto& item : entries) ordered.push_back(&item);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  int repaired = 0;
  int skipped = 0;
  const bool addChecksum = checksum == "sha256";
  const bool json = hasFlag(args, "--json");
  std::vector<RepairedEntry> repairedEntries;
  for (const auto* item : ordered) {
    const auto& [id, entry] = *item;
    const std::string& path = entry.Path.empty() ? entry.Filename : entry.Path;
    manifest::Entry updated;
    Outcome outcome = path.empty() ? Outcome::skipped : repairEntry(dir, id, entry, path, addChecksum, updated);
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
    out << w.endObject().str() << "\n";
  } else {
    out << "repaired\t" << repaired << "\n"
        << "skipped\t" << skipped << "\n";
  }
  return exitOK;
}

}  // namespace keepframe
