#include "maintenance/cleanup.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/options.h"
#include "base/paths.h"
#include "maintenance/load_entries.h"
#include "manifest/open.h"
#include "manifest/peek.h"
#include "sidecar/sidecar_paths.h"

namespace keepframe {

namespace {

// Files of the backup directory's top level that belong to the backup
// itself. SQLite's companions of downloads.db hold entries not yet written
// into the database (or the means to roll a write back): removing them can
// lose or corrupt the manifest.
constexpr const char* kBookkeeping[] = {
    "downloads.jsonl",  "downloads.db",     "export.log",           "failures.jsonl",
    "downloads.db-wal", "downloads.db-shm", "downloads.db-journal",
};

// The geocode cache's directory, never entered.
constexpr std::string_view kCacheDir = ".keepframe";

using PathSet = std::unordered_set<std::string>;

// The relative paths that stay: the bookkeeping files, and every entry's
// file with its two sidecar names, whether or not they exist. A path that
// does not stay inside the backup protects nothing.
PathSet keptPaths(const manifest::EntryMap& entries) {
  PathSet kept(std::begin(kBookkeeping), std::end(kBookkeeping));
  for (const auto& [id, entry] : entries) {
    const std::string& path = entry.Path.empty() ? entry.Filename : entry.Path;
    if (path.empty()) continue;
    std::string cleaned = paths::clean(path);
    if (cleaned == "." || !paths::isLocal(cleaned)) continue;
    kept.insert(paths::clean(sidecarPath(cleaned)));
    kept.insert(paths::clean(jsonSidecarPath(cleaned)));
    kept.insert(std::move(cleaned));
  }
  return kept;
}

struct DirItem {
  std::string name;
  bool isDir = false;  // a directory itself, not a link to one
};

// The directory's items in byte order of their names; absent when it
// cannot be read to the end.
std::optional<std::vector<DirItem>> readDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return std::nullopt;
  std::vector<DirItem> items;
  // A failed step ends the loop with `ec` set.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    auto status = it->symlink_status(typeError);
    items.push_back(
        {it->path().filename().string(), !typeError && status.type() == std::filesystem::file_type::directory});
  }
  if (ec) return std::nullopt;
  std::sort(items.begin(), items.end(), [](const DirItem& a, const DirItem& b) { return a.name < b.name; });
  return items;
}

struct Sweep {
  std::string root;
  const PathSet& kept;
  bool dryRun;
  std::ostream& out;
  int removed = 0;
  int skipped = 0;

  // Visits the directory `rel` below the root ("" for the root itself).
  void visit(const std::string& rel) {
    auto items = readDir(rel.empty() ? root : paths::join({root, rel}));
    if (!items) return;
    for (const DirItem& item : *items) {
      const std::string path = rel.empty() ? item.name : rel + "/" + item.name;
      if (item.isDir) {
        // Directories stay, even when emptied.
        if (path != kCacheDir) visit(path);
        continue;
      }
      if (kept.contains(path)) continue;
      out << path << "\torphan\n";
      ++removed;
      if (!dryRun && !fs::removeFunc(paths::join({root, path}))) ++skipped;
    }
  }
};

}  // namespace

int cmdCleanup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto target = backupTargetOption(args, err);
  if (!target) return exitErr;
  const std::string& dir = target->dir;
  const manifest::Format& format = target->format;
  const bool dryRun = hasFlag(args, "--dry-run");
  // A dry run reads the entries where they are, so that it creates and
  // converts no manifest either.
  auto entries = dryRun ? manifest::PeekEntries(manifest::Default, dir, format) : loadManifestEntries(dir, format);
  if (!entries) {
    err << "error: " << entries.error().message << "\n";
    return exitErr;
  }

  const PathSet kept = keptPaths(*entries);
  Sweep sweep{dir, kept, dryRun, out};
  sweep.visit("");
  out << "removed\t" << sweep.removed << "\n"
      << "skipped\t" << sweep.skipped << "\n";
  return exitOK;
}

}  // namespace keepframe
