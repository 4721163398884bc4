/*
 * Builds one sidecar record per exported file from the asset, the export result and the run's
 * options, then writes the XMP and JSON forms next to the file. Paths in the record are made
 * relative to the pending asset's backup root, keywords come from its album and folder, and the
 * export time comes from the run's clock, so each call stamps a fresh time.
 */
#include "sidecar/sidecar_writer.h"

#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/version.h"
#include "sidecar/geocode_cache.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/sidecar_paths.h"
#include "sidecar/xmp.h"

namespace keepframe {

xmpSidecarData sidecarData(const ExportResult& result, const pendingAsset& pa, const SidecarRun& run) {
  const Asset& asset = pa.asset;
  const SidecarOptions& opts = run.options;
  const std::string& root = pa.backupRoot();
  const std::string exportedPath = paths::join({pa.path, result.Filename});
  // albumDir is the folder relative to the backup root. It is empty when the folder lies outside
  // the root, and the root's own "." is cleared, so neither adds folder keywords.
  std::string albumDir = paths::insideRoot(root, pa.path).value_or("");
  if (albumDir == ".") albumDir.clear();

  xmpSidecarData d;
  d.AssetID = asset.ID;
  d.OriginalFilename = asset.Filename;
  d.ExportedFilename = result.Filename;
  d.Album = pa.album;
  d.AlbumPath = pa.path;
  if (opts.keywords == XmpKeywords::albumPath) {
    d.Keywords = keywordsFromAlbumPath(pa.album, albumDir);
  } else if (opts.keywords == XmpKeywords::album) {
    d.Keywords = keywordsFromAlbumPath(pa.album, "");
  }
  // A file not below the root falls back to its bare name.
  d.ManifestPath = paths::insideRoot(root, exportedPath).value_or(result.Filename);
  d.MediaType = asset.MediaType;
  d.MediaSubtypes = asset.MediaSubtypes;
  d.SourceType = asset.SourceType;
  d.PlaybackStyle = asset.PlaybackStyle;
  d.PixelWidth = asset.PixelWidth;
  d.PixelHeight = asset.PixelHeight;
  d.Duration = asset.Duration;
  // Without favourite rating, a favourite is recorded as not a favourite at all, so the XMP
  // carries neither isFavorite true nor xmp:Rating.
  d.IsFavorite = asset.IsFavorite && opts.rateFavorites;
  d.IsHidden = asset.IsHidden;
  d.HasAdjustments = asset.HasAdjustments;
  d.Cloud = result.Cloud;
  d.ExportMode = run.originals ? "original" : "preview";
  d.KeepframeVersion = version;
  d.ExportedAt = formatRFC3339UTC(run.clock());
  d.Size = result.Size;
  d.CreateDate = asset.CreationDate.value_or("");
  d.ModifyDate = asset.ModificationDate.value_or("");
  // stripAddress keeps the coordinates but gets no address, since the lookup below requires keep.
  if (opts.privacy != XmpPrivacy::stripLocation) d.Location = asset.Location;
  // Addresses are looked up only when they will be written.
  if (opts.privacy == XmpPrivacy::keep && opts.reverseGeocode && asset.Location && run.cache) {
    // Runs only when a cache was set on the run, and then needs run.bridge to be non-null.
    d.Placemark = run.cache->lookup(*run.bridge, asset.Location->Latitude, asset.Location->Longitude);
  }
  d.BurstIdentifier = asset.BurstIdentifier;
  d.RepresentsBurst = asset.RepresentsBurst;
  d.BurstSelectionTypes = asset.BurstSelectionTypes;
  d.AdjustmentInfo = asset.AdjustmentInfo;
  d.Resources = asset.Resources;
  return d;
}

Result<void> writeSidecarIfNeeded(const ExportResult& result, const pendingAsset& pa, const SidecarRun& run) {
  // With neither kind enabled no record is built, so neither the clock nor the geocoder is called.
  if (!run.options.any()) return {};
  const xmpSidecarData data = sidecarData(result, pa, run);
  const std::string exportedPath = paths::join({pa.path, result.Filename});
  const AssetFiles assetFiles = assetFilesOf(pa.path, result);
  if (run.options.xmp) {
    if (auto written =
            writeXMPSidecar(run.fs, sidecarTarget(exportedPath, data.AssetID, SidecarKind::xmp, assetFiles), data);
        !written) {
      return written;
    }
  }
  if (run.options.json) {
    if (auto written =
            writeJSONSidecar(run.fs, sidecarTarget(exportedPath, data.AssetID, SidecarKind::json, assetFiles), data);
        !written) {
      return written;
    }
  }
  return {};
}

}  // namespace keepframe
