#include "engine/resume.h"

#include <algorithm>
#include <filesystem>

#include "base/fs.h"
#include "base/paths.h"
#include "base/preview_names.h"
#include "engine/destination_guard.h"
#include "engine/export_one.h"
#include "engine/failures.h"
#include "engine/leftover_sweep.h"
#include "engine/placement_note.h"

namespace keepframe {
namespace {

struct DirItem {
  std::string name;
  bool isDir = false;  // a directory itself, not a link to one
  bool isRegular = false;
};

// The directory's items; none when it cannot be read (not made yet, say).
std::vector<DirItem> listDir(const std::string& path) {
  std::vector<DirItem> items;
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    const auto type = it->symlink_status(typeError).type();
    if (typeError) continue;
    items.push_back({it->path().filename().string(), type == std::filesystem::file_type::directory,
                     type == std::filesystem::file_type::regular});
  }
  std::sort(items.begin(), items.end(), [](const DirItem& a, const DirItem& b) { return a.name < b.name; });
  return items;
}

// Removes the entry when it was made before `start`; errors are ignored.
void removeIfOlder(const std::string& path, const SweepStart& start) {
  auto info = fs::lstatFile(path);
  if (info && start.after(info->mtimeSeconds, info->mtimeNanos)) (void)fs::removeAll(path);  // best effort: the next run tries again
}

// A file named as the bridge names a copy of the resource: its name, or that
// name behind an index prefix, with its size.
bool isResourceFile(std::string_view name, int64_t size, const AssetResource& resource) {
  return size == resource.Size && (name == resource.Filename || isCollisionNameOf(name, resource.Filename));
}

bool isResourceFile(const PlacementRecord& record, const AssetResource& resource) {
  return isResourceFile(paths::base(record.Path), record.Identity.size, resource);
}

// An original in the note: the asset's main resource's.
bool isOriginalFile(const PlacementRecord& record, const Asset& asset) {
  return !asset.Resources.empty() && isResourceFile(record, asset.Resources.front());
}

// Whether the file `name` of `size` is named as a file of the asset would be.
bool looksLike(std::string_view name, int64_t size, const Asset& asset, bool originals) {
  if (!originals) return isPreviewNameOf(name, asset.ID);
  return std::any_of(asset.Resources.begin(), asset.Resources.end(),
                     [&](const AssetResource& r) { return r.Size > 0 && isResourceFile(name, size, r); });
}

class PlacedScan {
 public:
  PlacedScan(FileSystem& fs, const std::vector<pendingAsset>& pending, bool originals, DestinationClaims& claims,
             const SweepStart& start)
      : fs_(fs), pending_(pending), originals_(originals), claims_(claims), start_(start) {}

  // Takes up the noted files of the asset at `position`: the latest noted
  // main file still as it was placed and, for an original, each of its
  // further resources. Earlier noted copies of a preview are removed: they
  // are the backup's own, and one is enough.
  void takeNoted(size_t position, const std::vector<PlacementRecord>& records) {
    const pendingAsset& pa = pending_[position];
    const std::string root = paths::clean(pa.backupRoot());
    const std::string dir = paths::clean(pa.path);
    std::vector<std::string> mains;
    std::vector<std::pair<std::string, const PlacementRecord*>> extras;
    for (const PlacementRecord& record : records) {
      const std::string path = paths::join({root, record.Path});
      if (paths::dir(path) != dir || !isStillPlaced(path, record, pa.asset.ID)) continue;
      if (record.Extra) {
        extras.emplace_back(path, &record);
      } else if (!originals_ || isOriginalFile(record, pa.asset)) {
        std::erase(mains, path);
        mains.push_back(path);
      }
    }
    if (mains.empty()) return;
    std::vector<ExportedFile> placedExtras;
    if (originals_ && !findExtraFiles(pa, extras, placedExtras)) return;
    take(position, mains.back(), identityOf(fs_, mains.back())->size);
    taken_[position].ExtraFiles = std::move(placedExtras);
    if (originals_) return;
    mains.pop_back();
    for (const std::string& copy : mains) (void)fs_.remove(copy);  // best effort: cleanup finds what stays
  }

  // Every file in `dir` that no asset holds is foreign: left alone, never
  // replaced; one named as a file of the pending assets `inDir` would be is
  // that asset's lookalike. Beside-destination staging of a killed run is
  // removed.
  void markForeign(const std::string& dir, const std::vector<size_t>& inDir) {
    for (const DirItem& item : listDir(dir)) {
      const std::string path = paths::join({dir, item.name});
      if (item.isDir) {
        // Beside-destination staging of a killed run.
        if (item.name.starts_with(std::string(kStagingDirName) + "-")) removeIfOlder(path, start_);
        continue;
      }
      if (!claims_.ownerOf(path).empty()) continue;
      claims_.recordForeign(path);
      const std::optional<FileIdentity> identity = identityOf(fs_, path);
      for (size_t position : inDir) {
        const Asset& asset = pending_[position].asset;
        if (identity && looksLike(item.name, identity->size, asset, originals_)) claims_.recordLookalike(path, asset.ID);
      }
    }
  }

  std::map<size_t, ExportResult> taken() { return std::move(taken_); }

 private:
  // The noted file is there as it was placed and no other asset holds it.
  bool isStillPlaced(const std::string& path, const PlacementRecord& record, const std::string& assetID) {
    const std::string owner = claims_.ownerOf(path);
    if (!owner.empty() && owner != assetID) return false;
    const std::optional<FileIdentity> now = identityOf(fs_, path);
    return now && *now == record.Identity && now->size > 0;
  }

  // Claims `path` for the asset at `position` and records what to record.
  void take(size_t position, const std::string& path, int64_t size) {
    const pendingAsset& pa = pending_[position];
    claims_.record(path, pa.asset.ID);
    ExportResult result;
    result.Filename = paths::base(path);
    result.Size = size;
    result.Cloud = pa.asset.Cloud;
    taken_[position] = std::move(result);
  }

  // The asset's further resources among its noted files, as an export
  // places them (before the original, so a placed original means they are
  // there too). Claims them; false, claiming nothing, when one is missing,
  // so that the asset is exported again whole.
  bool findExtraFiles(const pendingAsset& pa, const std::vector<std::pair<std::string, const PlacementRecord*>>& noted,
                      std::vector<ExportedFile>& extras) {
    const std::vector<AssetResource>& resources = pa.asset.Resources;
    std::vector<std::string> found;
    for (size_t i = 1; i < resources.size(); ++i) {
      if (resources[i].Size <= 0) continue;  // an empty one is never placed
      auto match = std::find_if(noted.rbegin(), noted.rend(),
                                [&](const auto& item) { return isResourceFile(*item.second, resources[i]); });
      if (match == noted.rend()) return false;
      extras.push_back({paths::base(match->first), resources[i].Size});
      found.push_back(match->first);
    }
    for (const std::string& path : found) claims_.record(path, pa.asset.ID);
    return true;
  }

  FileSystem& fs_;
  const std::vector<pendingAsset>& pending_;
  const bool originals_;
  DestinationClaims& claims_;
  const SweepStart start_;
  std::map<size_t, ExportResult> taken_;
};

}  // namespace

Result<BackupLock> lockForRun(FileSystem& fs, const std::string& outDir, bool init) {
  const SweepStart start = SweepStart::now();
  if (auto fit = checkDestination(outDir, init); !fit) return fit.error();
  auto lock = lockBackup(fs, outDir);
  if (!lock) return lock;
  // Reached from the locked directory without following a link: the lock
  // has refused a link in its place, and one swapped in since fails here.
  markBackup(lock->root());
  if (auto swept = sweepStaging(lock->root(), start); !swept) return swept.error();
  sweepTemporaries(lock->root(), start);
  return lock;
}

std::map<size_t, ExportResult> findPlacedFiles(FileSystem& fs, const std::vector<pendingAsset>& pending,
                                               manifest::Manifest* m, bool originals, DestinationClaims& claims,
                                               const SweepStart& runStart) {
  if (m == nullptr || pending.empty()) return {};
  // The note is read once, at the run's first batch, before the run adds to
  // it. From then on every placement is noted first, so a kill leaves
  // nothing the next run cannot tell for its own.
  if (!claims.keepsNote()) {
    const std::string root = pending.front().backupRoot();
    claims.keepNote(fs, root, readPlacementNote(fs, root));
  }
  PlacedScan scan(fs, pending, originals, claims, runStart);
  std::map<std::string, std::vector<size_t>> dirs;  // destination -> its unrecorded assets
  for (size_t i = 0; i < pending.size(); ++i) {
    const pendingAsset& pa = pending[i];
    std::vector<size_t>& inDir = dirs[paths::clean(pa.path)];
    if (m->Has(pa.asset.ID)) continue;
    inDir.push_back(i);
    if (const std::vector<PlacementRecord>* noted = claims.notedEarlier(pa.asset.ID)) scan.takeNoted(i, *noted);
  }
  for (const auto& [dir, inDir] : dirs) scan.markForeign(dir, inDir);
  return scan.taken();
}

int64_t dropRecordedFailures(FileSystem& fs, const std::string& outDir, manifest::Manifest& m, std::ostream& err) {
  FailureList list(fs, outDir);
  list.load();
  std::vector<std::string> recorded;
  for (const auto& [id, entry] : list.entries()) {
    if (m.Has(id)) recorded.push_back(id);
  }
  for (const std::string& id : recorded) list.resolve(id);
  list.compact();
  if (list.firstError()) {
    err << "warning: could not update failures.jsonl: " << list.firstError()->message << "\n";
    return 0;
  }
  return static_cast<int64_t>(recorded.size());
}

}  // namespace keepframe
