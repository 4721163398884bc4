#include "sidecar/sidecar_writer.h"

#include <ctime>

#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/version.h"
#include "sidecar/geocode_cache.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/sidecar_paths.h"
#include "sidecar/xmp.h"

namespace keepframe {

std::function<int64_t()> sidecarClock = [] { return static_cast<int64_t>(std::time(nullptr)); };

namespace {

// `target` relative to `root`, or nothing when it lies outside it.
std::optional<std::string> relativeInside(const std::string& root, const std::string& target) {
  auto rel = paths::rel(root, target);
  if (!rel || rel->starts_with("..")) return std::nullopt;
  return *rel;
}

std::string orDefault(const std::string& value, const char* def) { return value.empty() ? def : value; }

}  // namespace

xmpSidecarData sidecarData(const ExportResult& result, bool originals, geocodeCache* cache, Bridge& bridge,
                           const sidecarAsset& pa, const sidecarOptions& opts) {
  const Asset& asset = pa.asset;
  const std::string root = pa.root.empty() ? pa.path : pa.root;
  const std::string exportedPath = paths::join({pa.path, result.Filename});
  std::string albumDir = relativeInside(root, pa.path).value_or("");
  if (albumDir == ".") albumDir.clear();

  const std::string privacy = orDefault(opts.xmpPrivacy, "keep");
  const std::string keywords = orDefault(opts.xmpKeywords, "album-path");
  const std::string rating = orDefault(opts.xmpRating, "favorite");

  xmpSidecarData d;
  d.AssetID = asset.ID;
  d.OriginalFilename = asset.Filename;
  d.ExportedFilename = result.Filename;
  d.Album = pa.album;
  d.AlbumPath = pa.path;
  if (keywords == "album-path") {
    d.Keywords = keywordsFromAlbumPath(pa.album, albumDir);
  } else if (keywords == "album") {
    d.Keywords = keywordsFromAlbumPath(pa.album, "");
  }
  d.ManifestPath = relativeInside(root, exportedPath).value_or(result.Filename);
  d.MediaType = asset.MediaType;
  d.MediaSubtypes = asset.MediaSubtypes;
  d.SourceType = asset.SourceType;
  d.PlaybackStyle = asset.PlaybackStyle;
  d.PixelWidth = asset.PixelWidth;
  d.PixelHeight = asset.PixelHeight;
  d.Duration = asset.Duration;
  d.IsFavorite = asset.IsFavorite && rating != "none";
  d.IsHidden = asset.IsHidden;
  d.HasAdjustments = asset.HasAdjustments;
  d.Cloud = result.Cloud;
  d.ExportMode = originals ? "original" : "preview";
  d.KeepframeVersion = version;
  d.ExportedAt = formatRFC3339UTC(sidecarClock());
  d.Size = result.Size;
  d.CreateDate = asset.CreationDate.value_or("");
  d.ModifyDate = asset.ModificationDate.value_or("");
  if (privacy != "strip-location") d.Location = asset.Location;
  // Addresses are looked up only when they will be written.
  if (privacy == "keep" && opts.reverseGeocode && asset.Location && cache) {
    d.Placemark = cache->lookup(bridge, asset.Location->Latitude, asset.Location->Longitude);
  }
  d.BurstIdentifier = asset.BurstIdentifier;
  d.RepresentsBurst = asset.RepresentsBurst;
  d.BurstSelectionTypes = asset.BurstSelectionTypes;
  d.AdjustmentInfo = asset.AdjustmentInfo;
  d.Resources = asset.Resources;
  return d;
}

Result<void> writeSidecarIfNeeded(const ExportResult& result, bool originals, geocodeCache* cache, Bridge& bridge,
                                  const sidecarAsset& pa, const sidecarOptions& opts) {
  if (opts.sidecar.empty() || opts.sidecar == "none") return {};
  const xmpSidecarData data = sidecarData(result, originals, cache, bridge, pa, opts);
  const std::string exportedPath = paths::join({pa.path, result.Filename});
  if (sidecarEnabled(opts.sidecar, "xmp")) {
    if (auto written = writeXMPSidecar(sidecarTarget(exportedPath, data.AssetID, SidecarKind::xmp), data); !written) {
      return written;
    }
  }
  if (sidecarEnabled(opts.sidecar, "json")) {
    if (auto written = writeJSONSidecar(sidecarTarget(exportedPath, data.AssetID, SidecarKind::json), data);
        !written) {
      return written;
    }
  }
  return {};
}

}  // namespace keepframe
