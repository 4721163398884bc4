/*
 * Reads the metadata a listing needs from one file without decoding pixels. readFileMetadata picks
 * a reader by kind: images and RAW files go through exiv2 for orientation, displayed size, capture
 * date, GPS position and a five-star rating, and edit files are parsed as small property lists for
 * their format identifier and version. exiv2 is set up once through initExiv2 before any image is
 * opened. An exception from exiv2 yields a default record rather than propagating. parseExifDate
 * turns EXIF date text plus an optional UTC offset into Unix seconds.
 */
#include "platform/folder/metadata.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

// exiv2 0.27 hands out std::auto_ptr, deprecated in the language since.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "base/rfc3339.h"
#include "platform/folder/preview.h"
#include "platform/folder/property_list.h"
#include "platform/folder/safe_open.h"

namespace keepframe::platform::folder {
namespace {

// exiv2's XMP parser must be set up once before threads use it, and its
// HEIF/AVIF/CR3 reader is off until asked for.
void initExiv2() {
  static std::once_flag once;
  // call_once also makes concurrent first callers wait until the setup has finished, so no thread
  // parses XMP before initialize returns.
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
    // Muted so malformed files do not print exiv2's warnings.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

std::string exifText(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? std::string() : it->toString();
}

std::optional<long> exifInteger(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  // The count check keeps toLong(0) from being asked for a component of an empty value.
  if (it == exif.end() || it->count() == 0) return std::nullopt;
  return it->toLong(0);
}

// Degrees from an EXIF degrees/minutes/seconds triple and its reference
// letter; absent when the value is malformed.
std::optional<double> gpsCoordinate(const Exiv2::ExifData& exif, const char* key, const char* refKey,
                                    char negative, double limit) {
  // A missing or empty tag gives no coordinate, and then gpsLocation gives no location at all.
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() < 1) return std::nullopt;
  double degrees = 0;
  double scale = 1;
  // Degrees, minutes, seconds, each divided by 60 once more than the last: 48, 51, 30 gives 48 +
  // 51/60 + 30/3600 = 48.858333. A single component is taken as whole degrees, and components past
  // the third are ignored.
  for (long i = 0; i < it->count() && i < 3; ++i) {
    degrees += it->toFloat(i) / scale;
    scale *= 60;
  }
  std::string ref = exifText(exif, refKey);
  // Only the first letter of the reference counts; a missing reference leaves the value positive.
  if (!ref.empty() && ref[0] == negative) degrees = -degrees;
  // The limit is 90 for latitude and 180 for longitude, checked after the sign is applied.
  if (!std::isfinite(degrees) || std::fabs(degrees) > limit) return std::nullopt;
  return degrees;
}

std::optional<Location> gpsLocation(const Exiv2::ExifData& exif) {
  auto latitude = gpsCoordinate(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S', 90);
  auto longitude = gpsCoordinate(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W', 180);
  // Both coordinates are required; altitude and accuracy are optional extras on top.
  if (!latitude || !longitude) return std::nullopt;
  Location location;
  location.latitude = *latitude;
  location.longitude = *longitude;
  auto altitude = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitude"));
  if (altitude != exif.end() && altitude->count() > 0 && std::isfinite(altitude->toFloat(0))) {
    location.altitude = altitude->toFloat(0);
    // An altitude reference of 1 means below sea level, so the altitude is negated; a missing
    // reference counts as 0.
    if (exifInteger(exif, "Exif.GPSInfo.GPSAltitudeRef").value_or(0) == 1) location.altitude = -location.altitude;
  }
  auto accuracy = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSHPositioningError"));
  if (accuracy != exif.end() && accuracy->count() > 0 && std::isfinite(accuracy->toFloat(0))) {
    location.horizontalAccuracy = accuracy->toFloat(0);
  }
  return location;
}

bool ratedFive(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp) {
  auto rating = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
  // The XMP rating is compared as text, so only a value written exactly as "5" matches here; any
  // other XMP value falls through to the EXIF rating.
  if (rating != xmp.end() && rating->count() > 0 && rating->toString() == "5") return true;
  return exifInteger(exif, "Exif.Image.Rating").value_or(0) == 5;
}

bool isHeifFamily(const std::string& path) {
  // Judged by the file name's type identifier, not by the file's content.
  std::string type = typeIdentifierForName(path);
  return type == "public.heic" || type == "public.heif" || type == "public.avif";
}

FileMetadata readImage(const std::string& path) {
  FileMetadata meta;
  // Checked first so a pipe or device put in a file's place cannot block us.
  if (!openRegularFile(path)) return meta;
  initExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    // No image object means no known format: the default record, as with a failed regular-file
    // check.
    if (!image.get()) return meta;
    image->readMetadata();
    const auto& exif = image->exifData();
    meta.orientation = static_cast<int>(exifInteger(exif, "Exif.Image.Orientation").value_or(1));
    // Values outside the EXIF range 1 to 8, such as 0 or 9, count as the upright 1.
    if (meta.orientation < 1 || meta.orientation > 8) meta.orientation = 1;
    // A zero or negative size from exiv2 becomes 0.
    uint64_t width = image->pixelWidth() > 0 ? static_cast<uint64_t>(image->pixelWidth()) : 0;
    uint64_t height = image->pixelHeight() > 0 ? static_cast<uint64_t>(image->pixelHeight()) : 0;
    // Orientations 5 to 8 turn the picture on its side.
    bool sideways = meta.orientation >= 5;
    // A 4032 x 3024 sensor image with orientation 6 is listed as 3024 x 4032.
    meta.pixelWidth = sideways ? height : width;
    meta.pixelHeight = sideways ? width : height;
    // exiv2 may report a HEIF file's coded size (padded to whole blocks);
    // libheif's header parse gives the size as displayed.
    if (isHeifFamily(path)) {
      auto size = headerDisplaySize(path);
      // For HEIF, AVIF and HEIC the libheif result replaces exiv2's size entirely, giving 0 x 0
      // when the header parse fails even if exiv2 had a size.
      meta.pixelWidth = size ? static_cast<uint64_t>(size->width) : 0;
      meta.pixelHeight = size ? static_cast<uint64_t>(size->height) : 0;
    }
    meta.creationUnix = parseExifDate(exifText(exif, "Exif.Photo.DateTimeOriginal"),
                                      exifText(exif, "Exif.Photo.OffsetTimeOriginal"));
    meta.location = gpsLocation(exif);
    meta.favorite = ratedFive(exif, image->xmpData());
  } catch (const std::exception&) {
    // A new record, so fields set before the throw are not kept.
    return FileMetadata{};  // an unreadable header lists as 0 x 0 with no metadata
  }
  return meta;
}

// Edit files are small property lists; anything bigger is not one.
constexpr int64_t kMaxAdjustmentSize = 1 << 20;

FileMetadata readAdjustment(const std::string& path) {
  FileMetadata meta;
  // Missing, unreadable or oversized files give a record with no format fields.
  auto content = readSmallRegularFile(path, kMaxAdjustmentSize);
  if (!content) return meta;
  auto plist = parsePropertyListDict(*content);
  // A missing key leaves its field absent rather than empty.
  if (auto it = plist.find("adjustmentFormatIdentifier"); it != plist.end()) meta.formatIdentifier = it->second;
  if (auto it = plist.find("adjustmentFormatVersion"); it != plist.end()) meta.formatVersion = it->second;
  return meta;
}

}  // namespace

std::optional<int64_t> parseExifDate(const std::string& dateTime, const std::string& offset) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char s1 = 0, s2 = 0;
  // %c captures each date separator so colons and dashes are both accepted; all eight fields must
  // convert.
  if (std::sscanf(dateTime.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d", &year, &s1, &month, &s2, &day, &hour, &minute,
                  &second) != 8) {
    return std::nullopt;
  }
  // Both separators must be the same character. The day is checked only against 31, not against
  // the month's length, and a second of 60 passes for a leap second.
  if ((s1 != ':' && s1 != '-') || s2 != s1 || year < 1 || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  int offHours = 0, offMinutes = 0;
  char sign = 0;
  // The leading space skips whitespace before the sign. "+02:00" gives 2 hours 0 minutes; hours
  // above 18 or a missing sign drop the offset and fall back to local time.
  if (std::sscanf(offset.c_str(), " %c%2d:%2d", &sign, &offHours, &offMinutes) == 3 && (sign == '+' || sign == '-') &&
      offHours <= 18 && offMinutes <= 59 && offHours >= 0 && offMinutes >= 0) {
    int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
    int64_t offsetSeconds = (offHours * 3600 + offMinutes * 60) * (sign == '-' ? -1 : 1);
    // "2021:07:04 10:20:30" with "+02:00" counts 10:20:30 on that day as if it were UTC, then
    // subtracts 7200 seconds, giving 08:20:30 UTC.
    return local - offsetSeconds;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative isdst lets mktime decide whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // mktime returns -1 both for failure and for the instant one second before the epoch, so -1 is
  // accepted when the date is 31 December 1969.
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return std::nullopt;
  return static_cast<int64_t>(t);
}

bool carriesMetadata(MediaKind kind) {
  // These are the kinds readFileMetadata has a reader for in this file.
  return kind == MediaKind::Image || kind == MediaKind::Raw || kind == MediaKind::Adjustment;
}

FileMetadata readFileMetadata(const std::string& path, MediaKind kind) {
  switch (kind) {
    case MediaKind::Image:
    case MediaKind::Raw:
      return readImage(path);
    case MediaKind::Adjustment:
      return readAdjustment(path);
    default:
      // Every other kind gets the default record without touching the file.
      return {};
  }
}

}  // namespace keepframe::platform::folder
