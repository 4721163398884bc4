#include "maintenance/restore.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unistd.h>
#include <map>

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/path_identifiers.h"
#include "base/paths.h"
#include "maintenance/load_entries.h"
#include "maintenance/restore_copy.h"
#include "maintenance/restore_layout.h"
#include "manifest/entry_kind.h"
#include "manifest/extra_files.h"

namespace keepframe {
namespace {

struct RestoreSummary {
  int64_t restored = 0;  // files copied (or, in a dry run, to be copied)
  int64_t already = 0;   // files already there with the same content
  int64_t failed = 0;    // assets not (wholly) restored
  int64_t total = 0;     // assets taken up
  int64_t previews = 0;  // of `total`: previews, not originals
};

void writeJson(JsonWriter& w, const RestoreSummary& s) {
  w.beginObject().field("restored", s.restored).field("already_there", s.already).field("failed", s.failed);
  w.field("total", s.total).fieldOmitEmpty("previews", s.previews).endObject();
}

struct FileToRestore {
  std::string from;   // in the backup
  std::string to;     // in the library
  std::string shown;  // `to` relative to --to
  RecordedCopy record;
};

struct AssetToRestore {
  std::string id;
  std::string album;  // the library directory, "" for the root
  bool preview = false;
  std::vector<FileToRestore> files;
  std::optional<Error> problem;  // a record that names no file of the backup
};

// Every entry's files and where they go, in the order of their paths.
std::vector<AssetToRestore> planRestore(const manifest::EntryMap& entries, const std::string& outDir,
                                        const std::string& toDir) {
  std::vector<const manifest::Entry*> ordered;
  for (const auto& [id, entry] : entries) ordered.push_back(&entry);
  auto pathOf = [](const manifest::Entry* e) { return e->Path.empty() ? e->Filename : e->Path; };
  std::sort(ordered.begin(), ordered.end(), [&](const auto* a, const auto* b) { return pathOf(a) < pathOf(b); });

  // Directories proven by some asset's identifier stand for the same
  // library directory for every file in them (previews included).
  std::map<std::string, std::string> learned;
  for (const manifest::Entry* e : ordered) {
    LibraryPlace place = libraryPlace(*e, {});
    const std::string path = paths::clean(pathOf(e));
    if (place.proven && path.find('/') != std::string::npos) learned.emplace(paths::dir(path), place.dir);
  }

  std::vector<AssetToRestore> assets;
  for (const manifest::Entry* e : ordered) {
    AssetToRestore asset{e->ID, libraryPlace(*e, learned).dir, manifest::isPreviewEntry(*e), {}, std::nullopt};
    bool first = true;
    for (const manifest::RecordedFile& file : manifest::recordedFiles(*e)) {
      const std::string from = paths::join({outDir, std::string(file.path)});
      if (!paths::insideRoot(outDir, from)) {
        asset.problem = errorf("its record names {}, outside the backup", file.path);
        break;
      }
      const std::string name = paths::base(file.path);
      std::string shown = asset.album.empty() ? name : asset.album + "/" + name;
      RecordedCopy record{file.size, file.checksum, std::nullopt};
      // The entry says when the library's main file was last changed; a
      // backup that kept that time has it to the nanosecond.
      if (first && e->SourceMtime > 0) {
        auto info = fs::lstatFile(from);
        if (!info || info->mtimeSeconds != e->SourceMtime) record.mtimeSeconds = e->SourceMtime;
      }
      first = false;
      asset.files.push_back({from, paths::join({toDir, shown}), std::move(shown), record});
    }
    assets.push_back(std::move(asset));
  }
  return assets;
}

// Whether `dir` is `root` or below it, however either is written (relative,
// through links, not made yet).
bool liesInside(const std::string& root, const std::string& dir) {
  std::error_code ec1, ec2;
  const auto r = std::filesystem::weakly_canonical(root, ec1);
  const auto d = std::filesystem::weakly_canonical(dir, ec2);
  if (ec1 || ec2) return paths::insideRoot(paths::clean(root), paths::clean(dir)).has_value();
  return paths::insideRoot(r.string(), d.string()).has_value();
}

bool inAlbum(const AssetToRestore& asset, const std::string& album) {
  return pathids::albumIdentifier(asset.album) == album || paths::base(asset.album) == album;
}

}  // namespace

int cmdRestore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  const std::string toDir = flagVal(args, "--to");
  RealFileSystem plain;  // reads the backup and holds the target
  auto backup = loadBackupOrReport(plain, args, err, true);
  if (!backup) return exitErr;
  if (toDir.empty()) {
    err << "error: --to is required\n";
    return exitErr;
  }
  const std::string& outDir = backup->target.dir;
  if (liesInside(outDir, toDir)) {
    err << "error: --to " << toDir << " lies inside the backup " << outDir << "\n";
    return exitErr;
  }
  const bool dryRun = hasFlag(args, "--dry-run");
  const manifest::EntryMap entries = backup->reading().entries();
  std::vector<AssetToRestore> assets = planRestore(entries, outDir, toDir);
  if (const std::string album = flagVal(args, "--album-id"); !album.empty()) {
    std::erase_if(assets, [&](const AssetToRestore& a) { return !inAlbum(a, album); });
    if (assets.empty()) {
      err << "error: the backup holds no album " << album << "\n";
      return exitErr;
    }
  }

  // Two restores into one target would write the same temporary names. The
  // lock is held on the target directory itself, so the restored tree holds
  // no file of keepframe's once the run is done. A dry run writes nothing.
  auto lock = dryRun ? Result<BackupLock>(BackupLock()) : lockDirectory(plain, toDir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  RestoreSummary summary;
  bool cancelled = false;
  for (const AssetToRestore& asset : assets) {
    if (bridge.IsCancelled()) {
      cancelled = true;
      break;
    }
    ++summary.total;
    if (asset.preview) ++summary.previews;
    std::optional<Error> problem = asset.problem;
    for (const FileToRestore& file : asset.files) {
      if (problem) break;
      Result<Placed> placed = [&]() -> Result<Placed> {
        if (dryRun) {
          if (::access(file.to.c_str(), F_OK) != 0 && errno == ENOENT) return Placed::copied;
          return checkInTheWay(file.from, file.to, file.record);
        }
        if (auto made = fs::mkdirAll(paths::dir(file.to), fs::kDirPerm); !made) return made.error();
        return restoreFile(file.from, file.to, file.record);
      }();
      if (!placed) {
        problem = placed.error();
      } else if (*placed == Placed::alreadyThere) {
        ++summary.already;
      } else {
        ++summary.restored;
        out << (dryRun ? "would restore\t" : "restored\t") << file.shown << "\n";
      }
    }
    if (problem) {
      ++summary.failed;
      err << "  ⚠ " << asset.id << ": " << problem->message << "\n";
    }
  }

  err << (dryRun ? "dry-run: " : "") << summary.restored << " files " << (dryRun ? "would be " : "")
      << "restored to " << toDir << " (" << summary.already << " already there)";
  if (summary.failed > 0) err << " (" << summary.failed << " assets could not be restored)";
  err << "\n";
  if (summary.previews > 0) {
    err << "note: " << summary.previews << " of these assets are previews made by the backup, not the original "
        << "files; they are restored in their albums' directories under the backup's names\n";
  }
  if (hasFlag(args, "--json")) out << encodeJsonLine(summary);
  if (cancelled) {
    err << "\ninterrupted: run the same command again to finish the restore\n";
    return exitInterrupted;
  }
  // Entries the manifest lost name files that were not restored.
  if (auto untrusted = untrustedManifest(backup->manifest, outDir)) {
    err << "error: " << *untrusted << "; those files were not restored\n";
    return exitPartial;
  }
  return summary.failed > 0 ? exitPartial : exitOK;
}

}  // namespace keepframe
