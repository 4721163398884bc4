#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"

// The library records the bridge yields. Their JSON forms (keys and which
// fields are left out when empty) are shared by the bridge documents, the
// JSON sidecars and the geocode cache.
namespace keepframe {

struct Album {
  std::string ID;
  std::string Title;
};

struct AssetResource {
  std::string Type;
  std::string Filename;
  std::string UTI;
  bool Local = false;
  int64_t Size = 0;
  // When its file last changed (RFC 3339), where the library says.
  std::optional<std::string> ModificationDate{};
};

struct AssetLocation {
  double Latitude = 0;
  double Longitude = 0;
  double Altitude = 0;
  double HorizontalAccuracy = 0;
};

struct AdjustmentInfo {
  std::string FormatIdentifier;
  std::string FormatVersion;
  std::string BaseFilename;
};

struct Asset {
  std::string ID;
  std::string Filename;
  std::string Cloud;
  std::string MediaType;
  std::vector<std::string> MediaSubtypes;
  std::string SourceType;
  std::string PlaybackStyle;
  int64_t PixelWidth = 0;
  int64_t PixelHeight = 0;
  std::optional<std::string> CreationDate;
  std::optional<std::string> ModificationDate;
  double Duration = 0;
  bool IsFavorite = false;
  bool IsHidden = false;
  bool HasAdjustments = false;
  std::optional<AssetLocation> Location;
  std::string BurstIdentifier;
  bool RepresentsBurst = false;
  std::vector<std::string> BurstSelectionTypes;
  std::optional<keepframe::AdjustmentInfo> AdjustmentInfo;
  std::vector<AssetResource> Resources;
};

struct CollectionNode {
  std::string ID;
  std::string Name;
  std::string Kind;  // "folder" or "album"
  std::vector<CollectionNode> Children;
};

// A further file an original export wrote beside the original: another
// resource of the asset (a Live Photo's video, a RAW, an edit file).
struct ExportedFile {
  std::string Filename;  // a bare name in the same directory
  int64_t Size = 0;
};

struct ExportResult {
  std::string Filename;
  int64_t Size = 0;
  std::string Cloud;
  bool Skipped = false;
  std::string Error;
  std::vector<ExportedFile> ExtraFiles{};  // "extra_files", originals only
};

struct Placemark {
  std::string Name;
  std::string Country;
  std::string CountryCode;
  std::string AdministrativeArea;
  std::string SubAdministrativeArea;
  std::string Locality;
  std::string SubLocality;
  std::string Thoroughfare;
  std::string SubThoroughfare;
  std::string PostalCode;
  std::string FormattedAddress;
  std::string InlandWater;
  std::string Ocean;
  std::vector<std::string> AreasOfInterest;

  bool operator==(const Placemark&) const = default;
};

// A snapshot of one native progress slot; it has no JSON form.
struct ExportProgressSlot {
  bool Active = false;
  double Progress = 0;
  int64_t BytesDone = 0;
  int64_t BytesTotal = 0;
};

void writeJson(JsonWriter& w, const Album& v);
void writeJson(JsonWriter& w, const AssetResource& v);
void writeJson(JsonWriter& w, const AssetLocation& v);
void writeJson(JsonWriter& w, const AdjustmentInfo& v);
void writeJson(JsonWriter& w, const Asset& v);
void writeJson(JsonWriter& w, const CollectionNode& v);
void writeJson(JsonWriter& w, const ExportedFile& v);
void writeJson(JsonWriter& w, const ExportResult& v);
void writeJson(JsonWriter& w, const Placemark& v);

Result<void> readJson(const JsonValue& v, Album& out);
Result<void> readJson(const JsonValue& v, AssetResource& out);
Result<void> readJson(const JsonValue& v, AssetLocation& out);
Result<void> readJson(const JsonValue& v, AdjustmentInfo& out);
Result<void> readJson(const JsonValue& v, Asset& out);
Result<void> readJson(const JsonValue& v, CollectionNode& out);
Result<void> readJson(const JsonValue& v, ExportedFile& out);
Result<void> readJson(const JsonValue& v, ExportResult& out);
Result<void> readJson(const JsonValue& v, Placemark& out);

}  // namespace keepframe
