#include "sidecar/sidecar_data.h"

namespace keepframe {

namespace {

// A list that was never there is null, an empty one is []. The records do
// not keep that difference, so it follows where each list comes from:
// keywords and resources are absent when empty (the bridge leaves out an
// empty resource list), subtypes and burst types always arrive as a list.
void listOrNull(JsonWriter& w, std::string_view name, const auto& list) {
  w.key(name);
  if (list.empty()) {
    w.null();
  } else {
    w.value(list);
  }
}

}  // namespace

void writeJson(JsonWriter& w, const xmpSidecarData& v) {
  w.beginObject()
      .field("AssetID", v.AssetID)
      .field("OriginalFilename", v.OriginalFilename)
      .field("ExportedFilename", v.ExportedFilename)
      .field("Album", v.Album)
      .field("AlbumPath", v.AlbumPath);
  listOrNull(w, "Keywords", v.Keywords);
  w.field("ManifestPath", v.ManifestPath)
      .field("MediaType", v.MediaType)
      .field("MediaSubtypes", v.MediaSubtypes)
      .field("SourceType", v.SourceType)
      .field("PlaybackStyle", v.PlaybackStyle)
      .field("PixelWidth", v.PixelWidth)
      .field("PixelHeight", v.PixelHeight)
      .field("Duration", v.Duration)
      .field("IsFavorite", v.IsFavorite)
      .field("IsHidden", v.IsHidden)
      .field("HasAdjustments", v.HasAdjustments)
      .field("Cloud", v.Cloud)
      .field("ExportMode", v.ExportMode)
      .field("KeepframeVersion", v.KeepframeVersion)
      .field("ExportedAt", v.ExportedAt)
      .field("Size", v.Size)
      .field("CreateDate", v.CreateDate)
      .field("ModifyDate", v.ModifyDate)
      .field("Location", v.Location)
      .field("Placemark", v.Placemark)
      .field("BurstIdentifier", v.BurstIdentifier)
      .field("RepresentsBurst", v.RepresentsBurst)
      .field("BurstSelectionTypes", v.BurstSelectionTypes);
  w.field("AdjustmentInfo", v.AdjustmentInfo);
  listOrNull(w, "Resources", v.Resources);
  w.endObject();
}

}  // namespace keepframe
