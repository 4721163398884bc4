#include "maintenance/cleanup.h"

#include <unordered_set>

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/paths.h"
#include "maintenance/backup_walk.h"
#include "maintenance/load_entries.h"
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

// Every file below `dir` that neither the bookkeeping nor `kept` accounts
// for, in walk order.
std::vector<std::string> findOrphans(const std::string& dir, const PathSet& kept) {
  std::vector<std::string> orphans;
  walkBackupFiles(dir, [&](const std::string& path) {
    if (!isBookkeepingFile(path) && !kept.contains(path)) orphans.push_back(path);
    return true;
  });
  return orphans;
}

int refuse(std::ostream& err, const std::string& why) {
  err << "error: cleanup refused: " << why << "; nothing was removed\n";
  return exitErr;
}

}  // namespace

int cmdCleanup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto target = backupTargetOption(args, err);
  if (!target) return exitErr;
  const std::string& dir = target->dir;
  const bool dryRun = hasFlag(args, "--dry-run");
  if (auto exists = checkBackupDir(dir); !exists) {
    err << "error: " << exists.error().message << "\n";
    return exitErr;
  }
  // A backup run places files before it records them: sweeping while one
  // runs would remove them. A dry run removes nothing and takes no lock.
  auto lock = dryRun ? Result<BackupLock>(BackupLock()) : lockBackup(dir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  // Deleting is only as safe as the manifest is whole: it is read as it is
  // (nothing converted or created, in a dry run or not) and checked first.
  auto m = readBackupManifest(dir, target->format, true);
  if (!m) return refuse(err, m.error().message);
  if (m->reading.unreadable > 0) {
    return refuse(err, *untrustedManifest(*m, dir) + "; fix or restore the manifest first");
  }
  const std::vector<std::string> orphans = findOrphans(dir, keptPaths(m->reading.entries));
  if (m->reading.entries.empty() && !orphans.empty()) {
    return refuse(err, *untrustedManifest(*m, dir) +
                           "; with the manifest that made this backup in place, run cleanup again");
  }

  const bool json = hasFlag(args, "--json");
  int removed = 0;
  int skipped = 0;
  for (const std::string& path : orphans) {
    if (!json) out << path << "\torphan\n";
    ++removed;
    if (!dryRun && !fs::removeFunc(paths::join({dir, path}))) ++skipped;
  }
  if (json) {
    JsonWriter w;
    w.beginObject().field("orphans", orphans).field("removed", removed).field("skipped", skipped).endObject();
    out << w.str() << "\n";
  } else {
    out << "removed\t" << removed << "\n"
        << "skipped\t" << skipped << "\n";
  }
  return exitOK;
}

}  // namespace keepframe
