/*
 * Turns raw exiv2 tag data into dates, GPS locations, orientation and ratings. Every EXIF reader
 * goes through exifTag, which turns down a tag of the wrong type or with no values, and XMP
 * readers go through xmpText in the same way. The small text helpers (digits, expect, trimmed,
 * parseNumber) are the base of the date, offset and coordinate parsers. Each reader gives no value
 * for a malformed field, never a partial one. initExiv2 must run before any thread uses exiv2.
 */
#include "platform/folder/metadata/metadata_tags.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

// exiv2 0.27 hands out std::auto_ptr, deprecated in the language since.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

namespace keepframe::platform::folder {
namespace {

// Reads a fixed number of decimal digits; advances `at` past them.
std::optional<int> digits(std::string_view text, size_t& at, size_t count) {
  // Fails when fewer than `count` characters remain. With at most four digits, the int cannot
  // overflow.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // `at` moves only on success. Callers may go on after a failed read, because they check every
  // optional at the end.
  at += count;
  return value;
}

bool expect(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

std::string_view trimmed(std::string_view text) {
  // EXIF ASCII values end in NUL, so a trailing NUL is dropped like whitespace. Leading NULs are
  // kept.
  while (!text.empty() && (text.back() == '\0' || std::isspace(static_cast<unsigned char>(text.back())))) {
    text.remove_suffix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

// A whole decimal number, nothing before or after it.
std::optional<double> parseNumber(std::string_view text) {
  // strtod needs a NUL-terminated string, and a string_view does not give one.
  std::string copy(trimmed(text));
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  // The whole text must be used, so "5.0x" fails. Text that strtod reads as infinity or NaN is
  // rejected by the isfinite check.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "num/den" or a plain number, as XMP writes rationals.
std::optional<double> parseRationalText(std::string_view text) {
  text = trimmed(text);
  size_t slash = text.find('/');
  // "100/3" gives 33.33. "5/0" and "/3" give no value.
  if (slash == std::string_view::npos) return parseNumber(text);
  auto numerator = parseNumber(text.substr(0, slash));
  auto denominator = parseNumber(text.substr(slash + 1));
  if (!numerator || !denominator || *denominator == 0) return std::nullopt;
  return *numerator / *denominator;
}

const Exiv2::Exifdatum* exifTag(const Exiv2::ExifData& exif, const char* key, Exiv2::TypeId type) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  // A tag stored with another type gives nullptr. Callers then ignore it and do not convert it.
  if (it == exif.end() || it->typeId() != type || it->count() < 1) return nullptr;
  return &*it;
}

// The unsigned rationals of a tag as doubles, when it has exactly `count`
// of them and none divides by zero.
std::optional<std::vector<double>> exifRationals(const Exiv2::ExifData& exif, const char* key, long count) {
  const auto* tag = exifTag(exif, key, Exiv2::unsignedRational);
  if (!tag || tag->count() != count) return std::nullopt;
  // The cast confirms the value really holds unsigned rationals before `value_` is read as
  // numerator/denominator pairs.
  const auto* values = dynamic_cast<const Exiv2::URationalValue*>(&tag->value());
  if (!values) return std::nullopt;
  std::vector<double> out;
  for (const auto& [numerator, denominator] : values->value_) {
    // One zero denominator rejects the whole tag.
    if (denominator == 0) return std::nullopt;
    out.push_back(static_cast<double>(numerator) / static_cast<double>(denominator));
  }
  return out;
}

std::optional<long> exifUnsignedShort(const Exiv2::ExifData& exif, const char* key) {
  const auto* tag = exifTag(exif, key, Exiv2::unsignedShort);
  if (!tag) return std::nullopt;
  const auto* values = dynamic_cast<const Exiv2::UShortValue*>(&tag->value());
  // Only the first value is used when the tag holds several.
  if (!values || values->value_.empty()) return std::nullopt;
  return values->value_.front();
}

std::optional<double> exifCoordinate(const Exiv2::ExifData& exif, const char* key, const char* refKey,
                                     char positive, char negative, double limit) {
  auto parts = exifRationals(exif, key, 3);
  if (!parts) return std::nullopt;
  // For example, 48/1, 51/1, 2980/100 gives 48 + 0.85 + 29.8/3600 = 48.8583 degrees.
  double degrees = (*parts)[0] + (*parts)[1] / 60 + (*parts)[2] / 3600;
  // A missing or empty ref leaves the value positive. A ref starting with any letter other than
  // the two given rejects the coordinate.
  if (auto ref = exifAscii(exif, refKey); ref && !ref->empty()) {
    if ((*ref)[0] == negative) {
      degrees = -degrees;
    } else if ((*ref)[0] != positive) {
      return std::nullopt;
    }
  }
  // The limit is checked after the sign is applied: 90 for latitude, 180 for longitude.
  if (std::fabs(degrees) > limit) return std::nullopt;
  return degrees;
}

bool inRange(double latitude, double longitude) { return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180; }

}  // namespace

void initExiv2() {
  static std::once_flag once;
  // call_once runs the setup a single time even when several threads call at once. Later calls
  // return at once.
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

std::optional<std::string> exifAscii(const Exiv2::ExifData& exif, const char* key) {
  const auto* tag = exifTag(exif, key, Exiv2::asciiString);
  if (!tag) return std::nullopt;
  return std::string(trimmed(tag->toString()));
}

std::optional<std::string> xmpText(const Exiv2::XmpData& xmp, const char* key) {
  auto it = xmp.findKey(Exiv2::XmpKey(key));
  // A property of any other exiv2 type, such as an array, gives no value.
  if (it == xmp.end() || it->typeId() != Exiv2::xmpText || it->count() < 1) return std::nullopt;
  return std::string(trimmed(it->toString()));
}

std::optional<double> xmpNumber(const Exiv2::XmpData& xmp, const char* key) {
  auto text = xmpText(xmp, key);
  return text ? parseNumber(*text) : std::nullopt;
}

std::optional<int> parseOffsetText(std::string_view text) {
  text = trimmed(text);
  // "Z" means UTC, an offset of 0 minutes.
  if (text == "Z") return 0;
  // The shortest accepted form is a sign and two hour digits, such as "+02".
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  size_t at = 1;
  auto hours = digits(text, at, 2);
  std::optional<int> minutes = 0;
  // Minutes are optional and the colon is optional. "-0530" and "-05:30" both give 5*60+30 = 330,
  // returned as -330.
  if (at < text.size()) {
    if (text[at] == ':') ++at;
    minutes = digits(text, at, 2);
  }
  // `at` must reach the end, so "+05:30x" fails. The hour limit of 18 bounds offsets to ±18:00.
  if (!hours || !minutes || at != text.size() || *hours > 18 || *minutes > 59) return std::nullopt;
  int total = *hours * 60 + *minutes;
  return text[0] == '-' ? -total : total;
}

std::optional<CaptureDate> parseDateText(std::string_view text) {
  text = trimmed(text);
  size_t at = 0;
  auto year = digits(text, at, 4);
  // The year must be followed by a separator. A bare "2021" is rejected.
  if (!year || at >= text.size()) return std::nullopt;
  char separator = text[at];
  // The first separator must also come after the month, so "2021-07:04" fails.
  if (separator != ':' && separator != '-') return std::nullopt;
  ++at;
  auto month = digits(text, at, 2);
  if (!expect(text, at, separator)) return std::nullopt;
  auto day = digits(text, at, 2);
  // The time parts default to 0, so a date alone is read as midnight.
  std::optional<int> hour = 0, minute = 0, second = 0;
  CaptureDate date;
  // Anything after the day counts as a time. It must then parse, or the whole date fails.
  date.hasTime = at < text.size();
  if (at < text.size()) {
    if (text[at] != ' ' && text[at] != 'T') return std::nullopt;
    ++at;
    hour = digits(text, at, 2);
    if (!expect(text, at, ':')) return std::nullopt;
    minute = digits(text, at, 2);
    // Seconds are optional: "10:20" becomes 10:20:00.
    if (at < text.size() && text[at] == ':') {
      ++at;
      second = digits(text, at, 2);
      // Fractional seconds are skipped, not kept: "30.25" becomes second 30.
      if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      }
    }
    // Any text left after the time must be a valid offset. Otherwise the whole date is rejected.
    if (at < text.size()) {
      date.offsetMinutes = parseOffsetText(text.substr(at));
      if (!date.offsetMinutes) return std::nullopt;
    }
  }
  // This one check catches every failed digits read above, including a missing month or day. A
  // second of 60 allows a leap second.
  if (!month || !day || !hour || !minute || !second || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
      *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // The output always uses '-' and a space, whatever the input separators were. "2021:07:04
  // 10:20:30" becomes "2021-07-04 10:20:30".
  date.local = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", *year, *month, *day, *hour, *minute, *second);
  return date;
}

std::optional<double> parseXmpCoordinate(std::string_view text) {
  text = trimmed(text);
  if (text.size() < 2) return std::nullopt;
  // The last character is the hemisphere letter. It is removed before the numbers are read.
  char ref = text.back();
  text.remove_suffix(1);
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto degrees = parseNumber(text.substr(0, comma));
  std::string_view rest = text.substr(comma + 1);
  std::optional<double> minutes, seconds = 0.0;
  // A second comma means degrees,minutes,seconds. Otherwise the minutes may carry a decimal:
  // "48,51.5N" gives 48 + 51.5/60 = 48.8583.
  if (size_t second = rest.find(','); second != std::string_view::npos) {
    minutes = parseNumber(rest.substr(0, second));
    seconds = parseNumber(rest.substr(second + 1));
  } else {
    minutes = parseNumber(rest);
  }
  // Negative parts are rejected, so the sign can come only from the hemisphere letter.
  if (!degrees || !minutes || !seconds || *degrees < 0 || *minutes < 0 || *minutes >= 60 || *seconds < 0 ||
      *seconds >= 60) {
    return std::nullopt;
  }
  double value = *degrees + *minutes / 60 + *seconds / 3600;
  switch (ref) {
    case 'N':
    case 'E':
      return value;
    case 'S':
    case 'W':
      return -value;
    default:
      return std::nullopt;
  }
}

std::optional<CaptureDate> exifDate(const Exiv2::ExifData& exif) {
  auto text = exifAscii(exif, "Exif.Photo.DateTimeOriginal");
  if (!text) return std::nullopt;
  auto date = parseDateText(*text);
  if (!date) return std::nullopt;
  // An OffsetTimeOriginal that does not parse leaves the date without an offset. It does not
  // reject the date.
  if (auto offset = exifAscii(exif, "Exif.Photo.OffsetTimeOriginal")) date->offsetMinutes = parseOffsetText(*offset);
  return date;
}

std::optional<CaptureDate> xmpDate(const Exiv2::XmpData& xmp) {
  // The first key whose text parses wins. A key with unparseable text falls through to the next
  // one.
  for (const char* key : {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated", "Xmp.xmp.CreateDate"}) {
    if (auto text = xmpText(xmp, key)) {
      if (auto date = parseDateText(*text)) return date;
    }
  }
  return std::nullopt;
}

std::optional<CaptureDate> iptcDate(const Exiv2::IptcData& iptc) {
  auto day = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.DateCreated"));
  if (day == iptc.end() || day->typeId() != Exiv2::date || day->count() < 1) return std::nullopt;
  std::string text = day->toString();
  auto time = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.TimeCreated"));
  // The day and time are joined with 'T' so parseDateText reads them as one ISO-style date.
  // Without a usable time, the day alone gives hasTime false.
  if (time != iptc.end() && time->typeId() == Exiv2::time && time->count() > 0) text += "T" + time->toString();
  return parseDateText(text);
}

std::optional<Location> exifLocation(const Exiv2::ExifData& exif) {
  auto latitude = exifCoordinate(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'N', 'S', 90);
  auto longitude = exifCoordinate(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'E', 'W', 180);
  // A location needs both coordinates. Altitude and accuracy are only added to one.
  if (!latitude || !longitude) return std::nullopt;
  Location location;
  location.latitude = *latitude;
  location.longitude = *longitude;
  // The altitude must be exactly one rational. A ref byte of 1 marks it as below sea level, so it
  // is negated.
  if (auto altitude = exifRationals(exif, "Exif.GPSInfo.GPSAltitude", 1)) {
    location.altitude = altitude->front();
    const auto* ref = exifTag(exif, "Exif.GPSInfo.GPSAltitudeRef", Exiv2::unsignedByte);
    if (ref && ref->count() == 1 && ref->toLong(0) == 1) location.altitude = -location.altitude;
  }
  if (auto accuracy = exifRationals(exif, "Exif.GPSInfo.GPSHPositioningError", 1)) {
    location.horizontalAccuracy = accuracy->front();
  }
  return location;
}

std::optional<Location> xmpLocation(const Exiv2::XmpData& xmp) {
  auto latitude = xmpText(xmp, "Xmp.exif.GPSLatitude");
  auto longitude = xmpText(xmp, "Xmp.exif.GPSLongitude");
  if (!latitude || !longitude) return std::nullopt;
  auto lat = parseXmpCoordinate(*latitude);
  auto lon = parseXmpCoordinate(*longitude);
  // parseXmpCoordinate sets no bounds itself, so a latitude of 95 is rejected here.
  if (!lat || !lon || !inRange(*lat, *lon)) return std::nullopt;
  // A latitude must end in N or S, a longitude in E or W.
  if (!(latitude->back() == 'N' || latitude->back() == 'S') || !(longitude->back() == 'E' || longitude->back() == 'W')) {
    return std::nullopt;
  }
  Location location;
  location.latitude = *lat;
  location.longitude = *lon;
  if (auto altitude = xmpText(xmp, "Xmp.exif.GPSAltitude")) {
    if (auto metres = parseRationalText(*altitude)) {
      location.altitude = *metres;
      // The ref is compared as exact text, so only "1" makes the altitude negative.
      if (xmpText(xmp, "Xmp.exif.GPSAltitudeRef") == std::optional<std::string>("1")) {
        location.altitude = -location.altitude;
      }
    }
  }
  if (auto accuracy = xmpText(xmp, "Xmp.exif.GPSHPositioningError")) {
    if (auto metres = parseRationalText(*accuracy)) location.horizontalAccuracy = *metres;
  }
  return location;
}

int exifOrientation(const Exiv2::ExifData& exif) {
  // Absent, 0, 9 or any other out-of-range value all give 1.
  long value = exifUnsignedShort(exif, "Exif.Image.Orientation").value_or(1);
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::optional<long> makerNoteRating(const Exiv2::ExifData& exif) {
  // Only an unsigned long tag with exactly one value counts.
  const auto* tag = exifTag(exif, "Exif.Fujifilm.Rating", Exiv2::unsignedLong);
  if (!tag || tag->count() != 1) return std::nullopt;
  return tag->toLong(0);
}

bool ratedFive(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp) {
  // XMP is checked first, then EXIF Image.Rating, then the maker note. The first match returns
  // true.
  if (xmpNumber(xmp, "Xmp.xmp.Rating") == std::optional<double>(5.0)) return true;
  return exifUnsignedShort(exif, "Exif.Image.Rating") == std::optional<long>(5) ||
         makerNoteRating(exif) == std::optional<long>(5);
}

}  // namespace keepframe::platform::folder
