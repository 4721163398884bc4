/*
 * Converts the photo library records to and from their JSON forms, using JsonWriter to write and
 * JsonObjectReader to read. Each writeJson opens one object, writes that record's keys in a fixed
 * order and closes it. Keys written through fieldOmitEmpty may be left out, while keys written
 * through field always appear. Each readJson chains one read per key into the record and returns
 * whatever finish() reports for the whole chain. Nested records and lists are handed whole to the
 * writer and reader, so a record's key names are set only by its own pair of functions here.
 */
#include "photos/records.h"

namespace keepframe {

void writeJson(JsonWriter& w, const Album& v) {
  // Both keys are always written, so an album with no title still carries "title".
  w.beginObject().field("id", v.ID).field("title", v.Title).endObject();
}

void writeJson(JsonWriter& w, const AssetResource& v) {
  // The type, filename, uti and local keys appear whatever their values are. Only size and
  // modificationDate may be dropped, and that depends on the writer's test for emptiness.
  w.beginObject()
      .field("type", v.Type)
      .field("filename", v.Filename)
      .field("uti", v.UTI)
      .field("local", v.Local)
      .fieldOmitEmpty("size", v.Size)
      .fieldOmitEmpty("modificationDate", v.ModificationDate)
      .endObject();
}

void writeJson(JsonWriter& w, const AssetLocation& v) {
  // The coordinates are always written, so a location of exactly 0,0 still keeps both keys.
  // Altitude and accuracy may be left out.
  w.beginObject()
      .field("latitude", v.Latitude)
      .field("longitude", v.Longitude)
      .fieldOmitEmpty("altitude", v.Altitude)
      .fieldOmitEmpty("horizontalAccuracy", v.HorizontalAccuracy)
      .endObject();
}

void writeJson(JsonWriter& w, const AdjustmentInfo& v) {
  // Every key here may be left out, so an AdjustmentInfo with nothing set can come out as a bare
  // object.
  w.beginObject()
      .fieldOmitEmpty("formatIdentifier", v.FormatIdentifier)
      .fieldOmitEmpty("formatVersion", v.FormatVersion)
      .fieldOmitEmpty("baseFilename", v.BaseFilename)
      .endObject();
}

void writeJson(JsonWriter& w, const Asset& v) {
  // Only id, filename, cloud, mediaType, pixelWidth and pixelHeight are certain to appear. Every
  // other key, including the nested location, adjustmentInfo and resources, may be dropped when
  // empty.
  w.beginObject()
      .field("id", v.ID)
      .field("filename", v.Filename)
      .field("cloud", v.Cloud)
      .field("mediaType", v.MediaType)
      .fieldOmitEmpty("mediaSubtypes", v.MediaSubtypes)
      .fieldOmitEmpty("sourceType", v.SourceType)
      .fieldOmitEmpty("playbackStyle", v.PlaybackStyle)
      .field("pixelWidth", v.PixelWidth)
      .field("pixelHeight", v.PixelHeight)
      .fieldOmitEmpty("creationDate", v.CreationDate)
      .fieldOmitEmpty("modificationDate", v.ModificationDate)
      .fieldOmitEmpty("duration", v.Duration)
      .fieldOmitEmpty("isFavorite", v.IsFavorite)
      .fieldOmitEmpty("isHidden", v.IsHidden)
      .fieldOmitEmpty("hasAdjustments", v.HasAdjustments)
      .fieldOmitEmpty("location", v.Location)
      .fieldOmitEmpty("burstIdentifier", v.BurstIdentifier)
      .fieldOmitEmpty("representsBurst", v.RepresentsBurst)
      .fieldOmitEmpty("burstSelectionTypes", v.BurstSelectionTypes)
      .fieldOmitEmpty("adjustmentInfo", v.AdjustmentInfo)
      .fieldOmitEmpty("resources", v.Resources)
      .endObject();
}

void writeJson(JsonWriter& w, const CollectionNode& v) {
  // An id may be missing, but name and kind are always present. Children hold CollectionNodes, so
  // folders nest to any depth.
  w.beginObject()
      .fieldOmitEmpty("id", v.ID)
      .field("name", v.Name)
      .field("kind", v.Kind)
      .fieldOmitEmpty("children", v.Children)
      .endObject();
}

void writeJson(JsonWriter& w, const ExportedFile& v) {
  // Both keys are always written, even a size of 0.
  w.beginObject().field("filename", v.Filename).field("size", v.Size).endObject();
}

void writeJson(JsonWriter& w, const ExportResult& v) {
  // The key "extra_files" is snake_case, unlike the camelCase keys of the other records, and it
  // must stay that way to match what readJson below looks up.
  w.beginObject()
      .field("filename", v.Filename)
      .field("size", v.Size)
      .field("cloud", v.Cloud)
      .fieldOmitEmpty("skipped", v.Skipped)
      .fieldOmitEmpty("error", v.Error)
      .fieldOmitEmpty("extra_files", v.ExtraFiles)
      .endObject();
}

void writeJson(JsonWriter& w, const Placemark& v) {
  // Every key may be left out, areasOfInterest included, so a placemark with nothing known writes
  // almost nothing.
  w.beginObject()
      .fieldOmitEmpty("name", v.Name)
      .fieldOmitEmpty("country", v.Country)
      .fieldOmitEmpty("countryCode", v.CountryCode)
      .fieldOmitEmpty("administrativeArea", v.AdministrativeArea)
      .fieldOmitEmpty("subAdministrativeArea", v.SubAdministrativeArea)
      .fieldOmitEmpty("locality", v.Locality)
      .fieldOmitEmpty("subLocality", v.SubLocality)
      .fieldOmitEmpty("thoroughfare", v.Thoroughfare)
      .fieldOmitEmpty("subThoroughfare", v.SubThoroughfare)
      .fieldOmitEmpty("postalCode", v.PostalCode)
      .fieldOmitEmpty("formattedAddress", v.FormattedAddress)
      .fieldOmitEmpty("inlandWater", v.InlandWater)
      .fieldOmitEmpty("ocean", v.Ocean)
      .fieldOmitEmpty("areasOfInterest", v.AreasOfInterest)
      .endObject();
}

Result<void> readJson(const JsonValue& v, Album& out) {
  // Reads the same two keys that writeJson writes for an Album.
  return JsonObjectReader(v).read("id", out.ID).read("title", out.Title).finish();
}

Result<void> readJson(const JsonValue& v, AssetResource& out) {
  // Uses the same key spellings as the matching writeJson, so a resource read back from a sidecar
  // fills the same members it was written from.
  return JsonObjectReader(v)
      .read("type", out.Type)
      .read("filename", out.Filename)
      .read("uti", out.UTI)
      .read("local", out.Local)
      .read("size", out.Size)
      .read("modificationDate", out.ModificationDate)
      .finish();
}

Result<void> readJson(const JsonValue& v, AssetLocation& out) {
  return JsonObjectReader(v)
      .read("latitude", out.Latitude)
      .read("longitude", out.Longitude)
      .read("altitude", out.Altitude)
      .read("horizontalAccuracy", out.HorizontalAccuracy)
      .finish();
}

Result<void> readJson(const JsonValue& v, AdjustmentInfo& out) {
  return JsonObjectReader(v)
      .read("formatIdentifier", out.FormatIdentifier)
      .read("formatVersion", out.FormatVersion)
      .read("baseFilename", out.BaseFilename)
      .finish();
}

// In the order the bridge writes the fields, which makes each lookup a hit
// on the next field.
Result<void> readJson(const JsonValue& v, Asset& out) {
  // This read order differs from the writeJson order above. Here duration through
  // burstSelectionTypes come before the two dates and the location, because reads follow the
  // bridge's order rather than this file's writer.
  return JsonObjectReader(v)
      .read("id", out.ID)
      .read("filename", out.Filename)
      .read("cloud", out.Cloud)
      .read("mediaType", out.MediaType)
      .read("mediaSubtypes", out.MediaSubtypes)
      .read("sourceType", out.SourceType)
      .read("playbackStyle", out.PlaybackStyle)
      .read("pixelWidth", out.PixelWidth)
      .read("pixelHeight", out.PixelHeight)
      .read("duration", out.Duration)
      .read("isFavorite", out.IsFavorite)
      .read("isHidden", out.IsHidden)
      .read("representsBurst", out.RepresentsBurst)
      .read("burstSelectionTypes", out.BurstSelectionTypes)
      .read("creationDate", out.CreationDate)
      .read("modificationDate", out.ModificationDate)
      .read("location", out.Location)
      .read("burstIdentifier", out.BurstIdentifier)
      .read("hasAdjustments", out.HasAdjustments)
      .read("adjustmentInfo", out.AdjustmentInfo)
      .read("resources", out.Resources)
      .finish();
}

Result<void> readJson(const JsonValue& v, CollectionNode& out) {
  // Children are read into the nested vector, so the whole tree comes back from one call.
  return JsonObjectReader(v)
      .read("id", out.ID)
      .read("name", out.Name)
      .read("kind", out.Kind)
      .read("children", out.Children)
      .finish();
}

Result<void> readJson(const JsonValue& v, ExportedFile& out) {
  // Keys match the two that writeJson always writes for an ExportedFile.
  return JsonObjectReader(v).read("filename", out.Filename).read("size", out.Size).finish();
}

Result<void> readJson(const JsonValue& v, ExportResult& out) {
  // Reads "extra_files" under the same snake_case key that the writer uses.
  return JsonObjectReader(v)
      .read("filename", out.Filename)
      .read("size", out.Size)
      .read("cloud", out.Cloud)
      .read("skipped", out.Skipped)
      .read("error", out.Error)
      .read("extra_files", out.ExtraFiles)
      .finish();
}

Result<void> readJson(const JsonValue& v, Placemark& out) {
  // The key set mirrors writeJson exactly, which matters because Placemark compares all fields
  // with operator==.
  return JsonObjectReader(v)
      .read("name", out.Name)
      .read("country", out.Country)
      .read("countryCode", out.CountryCode)
      .read("administrativeArea", out.AdministrativeArea)
      .read("subAdministrativeArea", out.SubAdministrativeArea)
      .read("locality", out.Locality)
      .read("subLocality", out.SubLocality)
      .read("thoroughfare", out.Thoroughfare)
      .read("subThoroughfare", out.SubThoroughfare)
      .read("postalCode", out.PostalCode)
      .read("formattedAddress", out.FormattedAddress)
      .read("inlandWater", out.InlandWater)
      .read("ocean", out.Ocean)
      .read("areasOfInterest", out.AreasOfInterest)
      .finish();
}

}  // namespace keepframe
