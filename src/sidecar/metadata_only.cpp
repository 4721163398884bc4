/*
 * Rebuilds sidecars for files already in the backup without exporting any media. Each pending
 * asset is matched to its manifest entry, the recorded file is checked on disk, and an
 * ExportResult made from that file goes to writeSidecarIfNeeded as though it had just been
 * exported. metadataOnlyPending opens one geocode cache for the whole run, rooted at the first
 * asset's backup root, and holds it until the loop ends.
 */
#include "sidecar/metadata_only.h"

#include <memory>

#include "base/fs.h"
#include "base/paths.h"
#include "sidecar/geocode_cache.h"
#include "sidecar/sidecar_paths.h"

namespace keepframe {

Result<void> writeMetadataOnlySidecar(const manifest::Entry& entry, pendingAsset pa, const SidecarRun& run) {
  // Path is preferred over Filename; an entry with neither is refused before anything is joined.
  const std::string& rel = entry.Path.empty() ? entry.Filename : entry.Path;
  if (rel.empty()) return Error{"manifest entry has no path"};
  const std::string root = pa.backupRoot();
  const std::string target = paths::join({root, rel});
  // A damaged manifest must not make us write beside files outside the
  // backup ("../x") or beside the backup directory itself ("a/..").
  auto inside = paths::insideRoot(root, target);
  if (!inside || *inside == ".") {
    return errorf("metadata target outside the backup: {}", rel);
  }
  auto info = run.fs.stat(target);
  if (!info) return errorf("metadata target missing: {}", rel);
  if (info->size == 0) return errorf("metadata target zero-byte: {}", rel);

  // pa is a copy, so retargeting its directory affects only this call; AlbumPath and ManifestPath
  // are then derived from the file's real folder.
  pa.path = paths::dir(target);
  ExportResult result;
  result.Filename = paths::base(target);
  result.Size = info->size;
  result.Cloud = entry.Cloud;
  // The entry's further files, so that the sidecars keep clear of them as
  // when they were exported.
  for (const std::string& file : assetFilesOf(root, entry)) {
    if (auto name = paths::rel(pa.path, file)) result.ExtraFiles.push_back({*name});
  }
  return writeSidecarIfNeeded(result, pa, run);
}

MetadataOnlyCounts metadataOnlyPending(const std::vector<pendingAsset>& pending, const manifest::EntryMap& entries,
                                       SidecarRun run) {
  std::unique_ptr<geocodeCache> cache;
  if (run.options.reverseGeocode && !pending.empty()) {
    cache = newGeocodeCache(run.fs, pending.front().backupRoot());
    run.cache = cache.get();
  }
  MetadataOnlyCounts counts;
  for (const pendingAsset& pa : pending) {
    auto entry = entries.find(pa.asset.ID);
    if (entry == entries.end()) continue;
    // A failure is counted rather than returned, so one bad entry does not stop the others.
    if (writeMetadataOnlySidecar(entry->second, pa, run)) {
      ++counts.written;
    } else {
      ++counts.failed;
    }
  }
  return counts;
}

MetadataOnlyCounts metadataOnlyAssets(const std::vector<Asset>& assets, const std::string& out,
                                      const std::string& album, const manifest::EntryMap& entries,
                                      const SidecarRun& run) {
  std::vector<pendingAsset> pending;
  pending.reserve(assets.size());
  for (const Asset& asset : assets) pending.push_back({asset, out, out, album});
  return metadataOnlyPending(pending, entries, run);
}

}  // namespace keepframe
