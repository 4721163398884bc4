/*
 * Collects what a preview should say about its photo and writes it into the encoded preview with
 * exiv2. previewMetadataFor reads a still's camera, sub-seconds, title, caption, keywords and
 * rating from the file, then adds the date, offset and optional position that the listing gives.
 * embedPreviewMetadata builds fresh EXIF through exifFor and XMP through xmpFor, sets them on the
 * encoded bytes and returns the rewritten bytes. When reading, each text field tries XMP first and
 * then EXIF or IPTC, and the first non-empty value wins. Both entry points catch exiv2 exceptions:
 * reading keeps whatever was read before the throw, while writing turns it into an error.
 */
#include "platform/folder/stills/preview_metadata.h"

#include <cmath>
#include <cstdlib>

// exiv2 0.27 hands out std::auto_ptr, deprecated in the language since.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include "platform/folder/metadata/metadata_tags.h"
#include "platform/folder/safe_open.h"

namespace keepframe::platform::folder {
namespace {

// The default-language text of an XMP language alternative.
std::string langAlt(const Exiv2::XmpData& xmp, const char* key) {
  auto it = xmp.findKey(Exiv2::XmpKey(key));
  if (it == xmp.end()) return "";
  // A missing key, a value of another type or an empty alternative all give an empty string.
  // Without an x-default entry, the first language in the map's order is used.
  const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&it->value());
  if (!alternatives || alternatives->value_.empty()) return "";
  auto preferred = alternatives->value_.find("x-default");
  return preferred != alternatives->value_.end() ? preferred->second : alternatives->value_.begin()->second;
}

std::string iptcText(const Exiv2::IptcData& iptc, const char* key) {
  auto it = iptc.findKey(Exiv2::IptcKey(key));
  // Only string-typed IPTC data counts. Any other type reads as empty, so readDescription moves on
  // to its next source.
  return it != iptc.end() && it->typeId() == Exiv2::string ? it->toString() : "";
}

std::vector<std::string> keywordsOf(const Exiv2::XmpData& xmp, const Exiv2::IptcData& iptc) {
  std::vector<std::string> keywords;
  // The subject array's items are taken in order. IPTC keywords are used only when XMP gave none,
  // so the two sources are never merged.
  if (auto it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject")); it != xmp.end()) {
    if (const auto* items = dynamic_cast<const Exiv2::XmpArrayValue*>(&it->value())) {
      for (long i = 0; i < items->count(); ++i) keywords.push_back(items->toString(i));
    }
  }
  if (!keywords.empty()) return keywords;
  // IPTC stores one keyword per Keywords dataset, so the whole list is scanned and each match adds
  // one keyword.
  for (const auto& datum : iptc) {
    if (datum.key() == "Iptc.Application2.Keywords" && datum.typeId() == Exiv2::string) {
      keywords.push_back(datum.toString());
    }
  }
  return keywords;
}

std::optional<int> ratingOf(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp) {
  // The order is XMP Rating, then EXIF Rating (only when it is a single unsigned short), then the
  // maker-note rating.
  std::optional<double> rating = xmpNumber(xmp, "Xmp.xmp.Rating");
  if (!rating) {
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Rating"));
    if (it != exif.end() && it->typeId() == Exiv2::unsignedShort && it->count() == 1) {
      rating = static_cast<double>(it->toLong(0));
    }
  }
  if (!rating) {
    if (auto stars = makerNoteRating(exif)) rating = static_cast<double>(*stars);
  }
  // Whatever source won, only whole values from -1 to 5 are kept. 3.0 gives 3, while 2.5, 7 or NaN
  // give none.
  if (!rating || *rating < -1 || *rating > 5 || *rating != std::floor(*rating)) return std::nullopt;
  return static_cast<int>(*rating);
}

// Camera, sub-seconds and the photo's own words, from a still's EXIF, XMP
// and IPTC. A file exiv2 cannot read gives none of them.
void readDescription(const std::string& path, PreviewMetadata& out) {
  // A path that fails openRegularFile leaves `out` untouched, which is the same check renderImage
  // makes before decoding.
  if (!openRegularFile(path)) return;
  initExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    if (!image.get()) return;
    image->readMetadata();
    const auto& exif = image->exifData();
    const auto& xmp = image->xmpData();
    const auto& iptc = image->iptcData();
    out.make = exifAscii(exif, "Exif.Image.Make").value_or("");
    out.model = exifAscii(exif, "Exif.Image.Model").value_or("");
    const std::string subSeconds = exifAscii(exif, "Exif.Photo.SubSecTimeOriginal").value_or("");
    // Sub-seconds are kept only as a non-empty run of digits such as "045"; "4.5" or "45 " are
    // dropped. They are written back into EXIF as they stand.
    if (!subSeconds.empty() && subSeconds.find_first_not_of("0123456789") == std::string::npos) {
      out.subSeconds = subSeconds;
    }
    // The title is XMP dc:title, falling back to IPTC ObjectName. The caption tries XMP
    // description, then EXIF ImageDescription, then IPTC Caption.
    out.title = langAlt(xmp, "Xmp.dc.title");
    if (out.title.empty()) out.title = iptcText(iptc, "Iptc.Application2.ObjectName");
    out.caption = langAlt(xmp, "Xmp.dc.description");
    if (out.caption.empty()) out.caption = exifAscii(exif, "Exif.Image.ImageDescription").value_or("");
    if (out.caption.empty()) out.caption = iptcText(iptc, "Iptc.Application2.Caption");
    out.keywords = keywordsOf(xmp, iptc);
    out.rating = ratingOf(exif, xmp);
  } catch (const std::exception&) {
    // What was read stays; the preview carries the listing's date and place.
  }
}

// "2021-07-04 10:20:30" as EXIF writes it: "2021:07:04 10:20:30".
std::string exifDateText(std::string local) {
  // Only positions 4 and 7, the date's dashes, change. A string shorter than 10 characters is
  // returned as given.
  if (local.size() >= 10) local[4] = local[7] = ':';
  return local;
}

std::string offsetText(int minutes) {
  const int magnitude = std::abs(minutes);
  // The sign comes from `minutes`, and hours and minutes come from its magnitude. For example,
  // -330 gives "-05:30" and 0 gives "+00:00".
  return fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Degrees as EXIF's degrees, minutes and seconds (to 1/10000 s, about 3 mm).
std::string exifDegrees(double degrees) {
  constexpr int64_t kParts = 10000;
  // The magnitude is rounded once in units of 1/10000 second, so carries reach the minutes and
  // degrees and the seconds never read 60. For example, 51.5 gives total 1854000000, which becomes
  // "51/1 30/1 0/10000". The sign is dropped here; the hemisphere goes into the Ref tags.
  const auto total = static_cast<int64_t>(std::llround(std::fabs(degrees) * 3600 * kParts));
  return fmt::format("{}/1 {}/1 {}/{}", total / (3600 * kParts), total / (60 * kParts) % 60, total % (60 * kParts),
                     kParts);
}

void setValue(Exiv2::ExifData& exif, const char* key, Exiv2::TypeId type, const std::string& text) {
  // The value is made from its type and parsed from text, so "2 3 0 0" becomes four bytes and
  // "51/1 30/1 0/10000" becomes three rationals.
  auto value = Exiv2::Value::create(type);
  value->read(text);
  exif.add(Exiv2::ExifKey(key), value.get());
}

void addPosition(Exiv2::ExifData& exif, const Location& location) {
  setValue(exif, "Exif.GPSInfo.GPSVersionID", Exiv2::unsignedByte, "2 3 0 0");
  // The sign of latitude and longitude is carried only by the N/S and E/W reference tags, because
  // the rationals are unsigned.
  exif["Exif.GPSInfo.GPSLatitudeRef"] = location.latitude < 0 ? "S" : "N";
  setValue(exif, "Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, exifDegrees(location.latitude));
  exif["Exif.GPSInfo.GPSLongitudeRef"] = location.longitude < 0 ? "W" : "E";
  setValue(exif, "Exif.GPSInfo.GPSLongitude", Exiv2::unsignedRational, exifDegrees(location.longitude));
  // Altitude is written only when it is non-zero, with reference 1 below sea level. It is stored
  // in millimetres, so 12.3456 m becomes "12346/1000".
  if (location.altitude != 0) {
    setValue(exif, "Exif.GPSInfo.GPSAltitudeRef", Exiv2::unsignedByte, location.altitude < 0 ? "1" : "0");
    setValue(exif, "Exif.GPSInfo.GPSAltitude", Exiv2::unsignedRational,
             fmt::format("{}/1000", std::llround(std::fabs(location.altitude) * 1000)));
  }
}

Exiv2::ExifData exifFor(const PreviewMetadata& metadata) {
  Exiv2::ExifData exif;
  // Empty strings are left out rather than written as empty tags.
  if (!metadata.make.empty()) exif["Exif.Image.Make"] = metadata.make;
  if (!metadata.model.empty()) exif["Exif.Image.Model"] = metadata.model;
  // The pixels were turned upright when rendered.
  exif["Exif.Image.Orientation"] = uint16_t{1};
  if (!metadata.caption.empty()) exif["Exif.Image.ImageDescription"] = metadata.caption;
  // EXIF Rating is written only for 0..5. A rating of -1 reaches the preview through XMP alone.
  if (metadata.rating && *metadata.rating >= 0) exif["Exif.Image.Rating"] = static_cast<uint16_t>(*metadata.rating);
  // The offset and sub-seconds qualify the date, so they are written only under it.
  if (!metadata.creationLocal.empty()) {
    const std::string date = exifDateText(metadata.creationLocal);
    exif["Exif.Photo.DateTimeOriginal"] = date;
    exif["Exif.Photo.DateTimeDigitized"] = date;
    if (metadata.creationOffsetMinutes) {
      const std::string offset = offsetText(*metadata.creationOffsetMinutes);
      exif["Exif.Photo.OffsetTimeOriginal"] = offset;
      exif["Exif.Photo.OffsetTimeDigitized"] = offset;
    }
    if (!metadata.subSeconds.empty()) exif["Exif.Photo.SubSecTimeOriginal"] = metadata.subSeconds;
  }
  exif["Exif.Photo.ColorSpace"] = uint16_t{1};  // sRGB, what every render is converted to
  if (metadata.location) addPosition(exif, *metadata.location);
  return exif;
}

Exiv2::XmpData xmpFor(const PreviewMetadata& metadata) {
  Exiv2::XmpData xmp;
  // Title and caption are written as language alternatives under x-default, the entry langAlt
  // prefers when reading.
  for (const auto& [key, text] : {std::pair{"Xmp.dc.title", &metadata.title},
                                  std::pair{"Xmp.dc.description", &metadata.caption}}) {
    if (text->empty()) continue;
    Exiv2::LangAltValue value;
    value.value_["x-default"] = *text;
    xmp.add(Exiv2::XmpKey(key), &value);
  }
  if (!metadata.keywords.empty()) {
    Exiv2::XmpArrayValue keywords(Exiv2::xmpBag);
    // Each read adds one keyword to the bag, keeping the listing's order.
    for (const auto& keyword : metadata.keywords) keywords.read(keyword);
    xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), &keywords);
  }
  if (metadata.rating) xmp["Xmp.xmp.Rating"] = std::to_string(*metadata.rating);
  return xmp;
}

}  // namespace

PreviewMetadata previewMetadataFor(const std::string& path, MediaKind kind, const FileMetadata& listed,
                                   bool withLocation) {
  PreviewMetadata out;
  // Only images and raws are read for their description. Other kinds carry only what the listing
  // gives.
  if (kind == MediaKind::Image || kind == MediaKind::Raw) readDescription(path, out);
  out.creationLocal = listed.creationLocal;
  out.creationOffsetMinutes = listed.creationOffsetMinutes;
  // Without a listed date there is nothing for sub-seconds to refine.
  if (out.creationLocal.empty()) out.subSeconds.clear();
  if (withLocation) out.location = listed.location;
  return out;
}

bool formatCarriesMetadata(const std::string& format) {
  return format == "jpeg" || format == "png" || format == "webp";
}

Result<std::string> embedPreviewMetadata(const std::string& encoded, const std::string& format,
                                         const PreviewMetadata& metadata) {
  // Other formats such as "heic" come back unchanged rather than as an error, so a caller can
  // embed without checking the format first.
  if (!formatCarriesMetadata(format)) return encoded;
  initExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.data()),
                                           static_cast<long>(encoded.size()));
    if (!image.get()) return Error{"cannot add metadata: not an image exiv2 reads"};
    // The EXIF built here replaces whatever the encoder left. XMP is set only when there is
    // something to write.
    image->setExifData(exifFor(metadata));
    const Exiv2::XmpData xmp = xmpFor(metadata);
    if (!xmp.empty()) image->setXmpData(xmp);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // writeMetadata rewrote the image in its own io, so the result is read back from the start
    // over its full size.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
    return std::string(reinterpret_cast<const char*>(written.pData_), static_cast<size_t>(written.size_));
  } catch (const std::exception& e) {
    // Any exiv2 exception becomes an error carrying its message, and the bytes passed in are not
    // returned.
    return errorf("cannot add metadata: {}", e.what());
  }
}

}  // namespace keepframe::platform::folder
