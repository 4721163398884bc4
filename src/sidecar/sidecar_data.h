#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "photos/records.h"

namespace keepframe {

// The program's own XMP namespace. Writer and reader share this one
// constant; the host is ours and never resolved by anyone.
inline constexpr std::string_view keepframeNamespaceURI = "https://keepframe.invalid/tools/shotvault/ns/1.0/";
inline constexpr std::string_view keepframeNamespacePrefix = "keepframe";
// The value of keepframe:xmpSchemaVersion that current sidecars carry.
inline constexpr std::string_view xmpSchemaVersion = "2";

// Everything a sidecar says about one exported file. The XMP and the JSON
// sidecar are both rendered from it; the JSON keys are the field names.
struct xmpSidecarData {
  std::string AssetID;
  std::string OriginalFilename;
  std::string ExportedFilename;
  std::string Album;
  std::string AlbumPath;
  std::vector<std::string> Keywords;
  std::string ManifestPath;
  std::string MediaType;
  std::vector<std::string> MediaSubtypes;
  std::string SourceType;
  std::string PlaybackStyle;
  int64_t PixelWidth = 0;
  int64_t PixelHeight = 0;
  double Duration = 0;
  bool IsFavorite = false;
  bool IsHidden = false;
  bool HasAdjustments = false;
  std::string Cloud;
  std::string ExportMode;
  std::string KeepframeVersion;
  std::string ExportedAt;
  int64_t Size = 0;
  std::string CreateDate;
  std::string ModifyDate;
  std::optional<AssetLocation> Location;
  std::optional<keepframe::Placemark> Placemark;
  std::string BurstIdentifier;
  bool RepresentsBurst = false;
  std::vector<std::string> BurstSelectionTypes;
  std::optional<keepframe::AdjustmentInfo> AdjustmentInfo;
  std::vector<AssetResource> Resources;
};

// The JSON sidecar document (every key present, in declaration order).
void writeJson(JsonWriter& w, const xmpSidecarData& v);

}  // namespace keepframe
