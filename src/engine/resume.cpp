#include "engine/resume.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

#include "base/fs.h"
#include "base/paths.h"
#include "base/preview_names.h"
#include "engine/destination_guard.h"
#include "engine/export_one.h"
#include "engine/failures.h"
#include "engine/leftover_sweep.h"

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

bool isJpegName(std::string_view name) {
  std::string extension = paths::ext(name);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg";
}

// Whether the file starts with a JPEG's start-of-image marker and ends with
// its end-of-image marker: what a whole JPEG does and a cut one does not.
bool hasJpegMarkers(const std::string& path, int64_t size) {
  if (size < 4) return false;
  auto file = fs::openFile(path, O_RDONLY, 0);
  if (!file) return false;
  unsigned char head[2] = {}, tail[2] = {};
  return ::pread(file->fd(), head, 2, 0) == 2 && ::pread(file->fd(), tail, 2, size - 2) == 2 && head[0] == 0xFF &&
         head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

// The pending assets of one destination directory that may have a file
// there already, by what their file's name would carry.
struct DirCandidates {
  std::unordered_map<std::string, std::vector<size_t>> byKey;
};

// A preview's key is its sanitized identifier; an original's, its file name.
std::string keyOf(const pendingAsset& pa, bool originals) {
  if (!originals) return sanitizedAssetIdentifier(pa.asset.ID);
  if (pa.asset.Resources.empty()) return "";
  // A name that is not one plain file name is not what the bridge writes.
  const std::string& name = pa.asset.Resources.front().Filename;
  return name.find('/') == std::string::npos ? name : "";
}

class PlacedScan {
 public:
  PlacedScan(FileSystem& fs, const std::vector<pendingAsset>& pending, bool originals, DestinationClaims& claims,
             const SweepStart& start)
      : fs_(fs), pending_(pending), originals_(originals), claims_(claims), start_(start) {}

  void scanDir(const std::string& dir, const DirCandidates& candidates) {
    for (const DirItem& item : listDir(dir)) {
      const std::string path = paths::join({dir, item.name});
      if (item.isDir) {
        // Beside-destination staging of a killed run.
        if (item.name.starts_with(std::string(kStagingDirName) + "-")) removeIfOlder(path, start_);
        continue;
      }
      if (!item.isRegular || !claims_.ownerOf(path).empty()) continue;
      if (originals_) {
        takeOriginal(path, item.name, candidates);
      } else {
        takePreview(path, item.name, candidates);
      }
    }
  }

  std::map<size_t, ExportResult> taken() { return std::move(taken_); }

 private:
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

  void takePreview(const std::string& path, const std::string& name, const DirCandidates& candidates) {
    const std::string id(previewIdentifierPart(name));
    if (id.empty()) return;
    auto found = candidates.byKey.find(id);
    // Two identifiers that sanitize alike cannot be told apart by name.
    if (found == candidates.byKey.end() || found->second.size() != 1) return;
    const size_t position = found->second.front();
    auto info = fs::statFile(path);
    if (!info || info->size == 0) return;
    if (isJpegName(name) && !hasJpegMarkers(path, info->size)) return;
    if (taken_.contains(position)) {
      // Another complete copy from a run killed before: one is enough.
      (void)fs_.remove(path);
      return;
    }
    take(position, path, info->size);
  }

  void takeOriginal(const std::string& path, const std::string& name, const DirCandidates& candidates) {
    const size_t prefix = indexPrefixLength(name);
    auto info = fs::statFile(path);
    if (!info || info->size == 0) return;
    std::vector<size_t> matching;
    for (const std::string& key : {name, prefix > 0 ? name.substr(prefix) : std::string()}) {
      auto found = candidates.byKey.find(key);
      if (key.empty() || found == candidates.byKey.end()) continue;
      for (size_t position : found->second) {
        const int64_t expected = pending_[position].asset.Resources.front().Size;
        if (expected == info->size && !taken_.contains(position)) matching.push_back(position);
      }
    }
    // Two assets whose files share name and size: no telling whose it is.
    if (matching.size() != 1) return;
    std::vector<ExportedFile> extras;
    if (!findExtraFiles(pending_[matching.front()], paths::dir(path), extras)) return;
    take(matching.front(), path, info->size);
    taken_[matching.front()].ExtraFiles = std::move(extras);
  }

  // The asset's further resources beside its original, as an export places
  // them (before the original, so a placed original means they are there
  // too): each under its own name with its size, not claimed by another
  // asset. Claims them and returns them; false, claiming nothing, when one
  // is not there, so that the asset is exported again whole.
  bool findExtraFiles(const pendingAsset& pa, const std::string& dir, std::vector<ExportedFile>& extras) {
    const std::vector<AssetResource>& resources = pa.asset.Resources;
    std::vector<std::string> found;
    for (size_t i = 1; i < resources.size(); ++i) {
      if (resources[i].Size <= 0) continue;  // an empty one is never placed
      const std::string& name = resources[i].Filename;
      if (name.empty() || name.find('/') != std::string::npos) return false;
      const std::string path = paths::join({dir, name});
      auto info = fs::lstatFile(path);
      if (!info || !info->isRegular || info->size != resources[i].Size) return false;
      const std::string owner = claims_.ownerOf(path);
      if (!owner.empty() && owner != pa.asset.ID) return false;
      extras.push_back({name, info->size});
      found.push_back(path);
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
  if (m == nullptr) return {};
  std::map<std::string, DirCandidates> dirs;
  for (size_t i = 0; i < pending.size(); ++i) {
    const pendingAsset& pa = pending[i];
    if (m->Has(pa.asset.ID)) continue;
    std::string key = keyOf(pa, originals);
    if (key.empty() || (originals && pa.asset.Resources.front().Size <= 0)) continue;
    DirCandidates& candidates = dirs[paths::clean(pa.path)];
    candidates.byKey[key].push_back(i);
  }
  PlacedScan scan(fs, pending, originals, claims, runStart);
  for (const auto& [dir, candidates] : dirs) scan.scanDir(dir, candidates);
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
