#include "maintenance/cleanup.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <unordered_set>

#include <fmt/format.h>

#include "base/backup_lock.h"
#include "base/backup_names.h"
#include "base/dir_fd.h"
#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/paths.h"
#include "base/quote.h"
#include "base/stop_request.h"
#include "base/utf8.h"
#include "maintenance/backup_walk.h"
#include "maintenance/damaged_copies.h"
#include "maintenance/load_entries.h"
#include "maintenance/placed_scope.h"
#include "manifest/extra_files.h"
#include "sidecar/sidecar_paths.h"

namespace keepframe {

namespace {

using PathSet = std::unordered_set<std::string>;

// The relative paths that stay: every entry's file with every name its
// sidecars can have, whether or not they exist, and the entry's extra
// files. A path that does not stay inside the backup protects nothing.
PathSet keptPaths(const manifest::EntryMap& entries) {
  PathSet kept;
  for (const auto& [id, entry] : entries) {
    const std::string& path = entry.Path.empty() ? entry.Filename : entry.Path;
    if (path.empty()) continue;
    std::optional<std::string> inside = paths::insideRoot(".", path);
    if (!inside || *inside == ".") continue;
    std::string cleaned = std::move(*inside);
    for (SidecarKind kind : {SidecarKind::xmp, SidecarKind::json}) {
      SidecarNames names = sidecarNames(cleaned, kind);
      kept.insert(paths::clean(names.plain));
      kept.insert(paths::clean(names.wholeName));
    }
    kept.insert(std::move(cleaned));
    // An original's further files stay too; their names carry no sidecars.
    for (const manifest::ExtraFile& extra : entry.ExtraFiles) {
      std::optional<std::string> extraPath = paths::insideRoot(".", extra.Path);
      if (extra.Path.empty() || !extraPath || *extraPath == ".") continue;
      kept.insert(std::move(*extraPath));
    }
  }
  return kept;
}

// Whether the entry at `rel` below `dir` is a regular file: keepframe
// places nothing else, so a link (an album directory kept on another disk,
// say), a FIFO or a device is never an orphan.
bool isRegularFile(const std::string& dir, const std::string& rel) {
  auto info = fs::lstatFile(paths::join({dir, rel}));
  return info && info->isRegular;
}

// What cleanup finds below a backup: the files no record accounts for,
// told apart by whether a keepframe run could have placed them.
struct Unrecorded {
  std::vector<std::string> orphans;  // in walk order
  std::vector<std::string> notOurs;  // left alone, only counted
  std::vector<std::string> damagedCopies;
};

// Every regular file below `dir` that neither the bookkeeping nor `kept`
// accounts for, in walk order, split by PlacedScope.
Unrecorded findUnrecorded(const std::string& dir, const manifest::EntryMap& entries, const PathSet& kept) {
  Unrecorded found;
  std::vector<std::string> files;
  walkBackupFiles(dir, [&](const std::string& path) {
    if (isDamagedCopy(path)) found.damagedCopies.push_back(path);
    files.push_back(path);
    return true;
  });
  const PlacedScope scope(entries, files);
  for (const std::string& path : files) {
    if (isBookkeepingFile(path) || kept.contains(path) || !isRegularFile(dir, path)) continue;
    (scope.couldHavePlaced(path) ? found.orphans : found.notOurs).push_back(path);
  }
  return found;
}

// Why a recorded file is one verify rejects, or nothing when it accepts it:
// a record that names no file of the backup as it is cannot be trusted to
// name the files that stay either (one changed character, and the real
// file would look like an orphan).
std::optional<std::string> recordProblem(const std::string& dir, const manifest::RecordedFile& file) {
  if (!isValidUtf8(file.path)) return "not valid UTF-8";
  const std::string full = paths::join({dir, std::string(file.path)});
  // keepframe records paths relative to the backup, never absolute ones.
  if (file.path.starts_with('/') || !paths::insideRoot(dir, full)) return "outside the backup";
  auto info = fs::lstatFile(full);
  if (!info) return "missing";
  if (!info->isRegular) return "not a regular file";
  if (info->size == 0) return "empty";
  if (file.size > 0 && file.size != info->size) return fmt::format("{} bytes, recorded {}", info->size, file.size);
  return std::nullopt;
}

// The first record verify would reject, with how many there are; nothing
// when every record names a file of the backup.
std::optional<std::string> untrustedRecords(const std::string& dir, const manifest::EntryMap& entries) {
  std::vector<std::string> problems;
  for (const auto& [id, entry] : entries) {
    for (const manifest::RecordedFile& file : manifest::recordedFiles(entry)) {
      if (auto problem = recordProblem(dir, file)) {
        problems.push_back(fmt::format("{} {}: {}", id, quote(file.path), *problem));
      }
    }
  }
  if (problems.empty()) return std::nullopt;
  std::sort(problems.begin(), problems.end());
  return fmt::format("{} {} the backup as it is (first: {}); run verify, and mend the backup first",
                     problems.size(), problems.size() == 1 ? "record does not match" : "records do not match",
                     problems.front());
}

// Removes the regular file at `rel` below the backup opened as `root`,
// reaching it one directory at a time without following a link, so that a
// directory swapped for a link since the walk sends nothing elsewhere.
Result<void> removeOrphan(const fs::File& root, const std::string& rel) {
  // The walk joins names with "/" and leaves no empty one.
  std::vector<std::string> parts;
  for (size_t from = 0, to; from <= rel.size(); from = to + 1) {
    to = std::min(rel.find('/', from), rel.size());
    parts.push_back(rel.substr(from, to - from));
  }
  std::optional<fs::File> held;
  const fs::File* dir = &root;
  std::string shown = root.path();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    shown = paths::join({shown, parts[i]});
    auto next = dirfd::openDir(*dir, parts[i], shown);
    if (!next) return next.error();
    held = std::move(*next);
    dir = &*held;
  }
  const std::string& name = parts.back();
  auto info = dirfd::statAt(*dir, name);
  if (!info) return info.error();
  if (!*info) return {};
  if (!(*info)->isRegular) return errorf("{} is no longer a regular file; left alone", rel);
  return dirfd::unlinkFile(*dir, name);
}

int refuse(std::ostream& err, const std::string& why) {
  err << "error: cleanup refused: " << why << "; nothing was removed\n";
  return exitErr;
}

}  // namespace

int cmdCleanup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RealFileSystem fs;
  return cmdCleanup(args, out, err, fs);
}

int cmdCleanup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs) {
  const auto target = backupTargetOption(args, err);
  if (!target) return exitErr;
  const std::string& dir = target->dir;
  const bool dryRun = hasFlag(args, "--dry-run");
  if (auto exists = checkBackupDir(dir); !exists) {
    err << "error: " << exists.error().message << "\n";
    return exitErr;
  }
  // Everything in a directory that is no backup would count as an orphan.
  // Refused before the lock, which would leave .keepframe behind.
  if (!holdsBackup(dir)) {
    return refuse(err, dir + " holds no keepframe backup (no downloads.jsonl, downloads.db or .keepframe)");
  }
  // A backup run places files before it records them: sweeping while one
  // runs would remove them. A dry run removes nothing and takes no lock.
  auto lock = dryRun ? Result<BackupLock>(BackupLock()) : lockBackup(fs, dir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  // Deleting is only as safe as the manifest is whole: it is read as it is
  // (nothing converted or created, in a dry run or not) and checked first.
  auto m = readBackupManifest(fs, dir, target->format, true);
  if (!m) return refuse(err, m.error().message);
  if (auto why = untrustedManifest(*m, dir)) {
    return refuse(err, *why + (m->reading.unreadable > 0
                                   ? "; run keepframe manifest repair to salvage it first"
                                   : "; with the manifest that made this backup in place, run cleanup again"));
  }
  const manifest::EntryMap entries = m->reading.entries();
  if (auto why = untrustedRecords(dir, entries)) return refuse(err, *why);
  Unrecorded found = findUnrecorded(dir, entries, keptPaths(entries));
  // Files whose entries a salvage lost are still the backup's until the
  // next backup-all records them again.
  const DamagedCopies damaged = DamagedCopies::read(fs, dir, found.damagedCopies);
  if (!damaged.unreadable().empty()) {
    return refuse(err, "cannot read the damaged manifest copy " + damaged.unreadable().front() +
                           ", which may name files a salvage dropped");
  }
  const auto named = std::stable_partition(found.orphans.begin(), found.orphans.end(),
                                           [&](const std::string& path) { return !damaged.names(path); });
  const size_t keptForSalvage = static_cast<size_t>(found.orphans.end() - named);
  found.orphans.erase(named, found.orphans.end());
  const std::vector<std::string>& orphans = found.orphans;
  if (keptForSalvage > 0) {
    err << "note: " << keptForSalvage << (keptForSalvage == 1 ? " file" : " files")
        << " that a damaged manifest copy still names " << (keptForSalvage == 1 ? "is" : "are")
        << " kept; run keepframe backup-all to record them again\n";
  }

  const bool json = hasFlag(args, "--json");
  // Removals reach `fs` through the directories opened from this one.
  auto opened = fs.open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (!opened) return refuse(err, opened.error().message);
  const fs::File root = std::move(*opened);
  int removed = 0;
  int skipped = 0;
  // What was (or, in a dry run, would be) removed, and what could not be.
  auto summarize = [&] {
    if (json) {
      JsonWriter w;
      w.beginObject().field("orphans", orphans).field("removed", removed).field("skipped", skipped);
      w.field("not_ours", found.notOurs.size()).endObject();
      out << w.str() << "\n";
    } else {
      out << (dryRun ? "would remove\t" : "removed\t") << removed << "\n"
          << "skipped\t" << skipped << "\n";
      if (dryRun) out << "not ours\t" << found.notOurs.size() << "\n";
    }
  };
  for (const std::string& path : orphans) {
    // Stops between files: what was removed is said, the rest stays.
    if (stopRequested()) {
      summarize();
      err << "interrupted: " << orphans.size() - static_cast<size_t>(removed) << " orphans left in place\n";
      return exitInterrupted;
    }
    if (!json) out << path << "\torphan\n";
    ++removed;
    if (dryRun) continue;
    if (auto gone = removeOrphan(root, path); !gone) {
      err << "warning: " << gone.error().message << "\n";
      ++skipped;
    }
  }
  summarize();
  return exitOK;
}

}  // namespace keepframe
