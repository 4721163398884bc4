#include "sidecar/metadata_only.h"

#include <memory>

#include "base/fs.h"
#include "base/paths.h"
#include "sidecar/geocode_cache.h"

namespace keepframe {

Result<void> writeMetadataOnlySidecar(const manifest::Entry& entry, bool originals, geocodeCache* cache,
                                      Bridge& bridge, sidecarAsset pa, const sidecarOptions& opts) {
  const std::string& rel = entry.Path.empty() ? entry.Filename : entry.Path;
  if (rel.empty()) return Error{"manifest entry has no path"};
  const std::string root = pa.root.empty() ? pa.path : pa.root;
  const std::string target = paths::join({root, rel});
  // A damaged manifest must not make us write beside files outside the
  // backup ("../x") or beside the backup directory itself ("a/..").
  auto inside = paths::rel(root, target);
  if (!inside || *inside == "." || !paths::isLocal(*inside)) {
    return errorf("metadata target outside the backup: {}", rel);
  }
  auto info = fs::statFunc(target);
  if (!info) return errorf("metadata target missing: {}", rel);
  if (info->size == 0) return errorf("metadata target zero-byte: {}", rel);

  pa.path = paths::dir(target);
  ExportResult result;
  result.Filename = paths::base(target);
  result.Size = info->size;
  result.Cloud = entry.Cloud;
  return writeSidecarIfNeeded(result, originals, cache, bridge, pa, opts);
}

metadataOnlyCounts metadataOnlyPending(const std::vector<sidecarAsset>& pending, const manifest::EntryMap& entries,
                                       bool originals, Bridge& bridge, const sidecarOptions& opts) {
  std::unique_ptr<geocodeCache> cache;
  if (opts.reverseGeocode && !pending.empty()) {
    const sidecarAsset& first = pending.front();
    cache = newGeocodeCache(first.root.empty() ? first.path : first.root);
  }
  metadataOnlyCounts counts;
  for (const sidecarAsset& pa : pending) {
    auto entry = entries.find(pa.asset.ID);
    if (entry == entries.end()) continue;
    if (writeMetadataOnlySidecar(entry->second, originals, cache.get(), bridge, pa, opts)) {
      ++counts.written;
    } else {
      ++counts.failed;
    }
  }
  return counts;
}

metadataOnlyCounts metadataOnlyAssets(const std::vector<Asset>& assets, const std::string& out, bool originals,
                                      const std::string& album, const manifest::EntryMap& entries, Bridge& bridge,
                                      const sidecarOptions& opts) {
  std::vector<sidecarAsset> pending;
  pending.reserve(assets.size());
  for (const Asset& asset : assets) pending.push_back(sidecarAsset{asset, out, out, album});
  return metadataOnlyPending(pending, entries, originals, bridge, opts);
}

}  // namespace keepframe
