#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/photo_library.h"

namespace Exiv2 {
class ExifData;
class XmpData;
class IptcData;
}  // namespace Exiv2

// Typed readers of the EXIF, XMP and IPTC tags the folder library uses.
// Each checks a tag's type and count before reading it: a tag written with
// another type (GPS rationals stored as text, say) is ignored, never
// reinterpreted, and the next source is asked instead.
namespace keepframe::platform::folder {

// A date as a file writes it: local wall-clock time "YYYY-MM-DD HH:MM:SS"
// and its offset from UTC when the file gives one.
struct CaptureDate {
  std::string local;
  std::optional<int> offsetMinutes;
  bool hasTime = true;  // false for a day alone ("2021-07-04"), read as midnight
};

// "2021:07:04 10:20:30", "2021-07-04T10:20:30.25+02:00", "2021-07-04T10:20Z",
// "2021-07-04" (midnight); absent for anything else.
std::optional<CaptureDate> parseDateText(std::string_view text);
// "+02:00", "-0530", "+02", "Z"; absent for anything else.
std::optional<int> parseOffsetText(std::string_view text);
// An XMP GPS coordinate, "DDD,MM.mmmmN" or "DDD,MM,SSN", as signed degrees.
std::optional<double> parseXmpCoordinate(std::string_view text);

// DateTimeOriginal with OffsetTimeOriginal.
std::optional<CaptureDate> exifDate(const Exiv2::ExifData& exif);
// exif:DateTimeOriginal, then photoshop:DateCreated, then xmp:CreateDate.
std::optional<CaptureDate> xmpDate(const Exiv2::XmpData& xmp);
// Date created + time created (with its offset).
std::optional<CaptureDate> iptcDate(const Exiv2::IptcData& iptc);

std::optional<Location> exifLocation(const Exiv2::ExifData& exif);
std::optional<Location> xmpLocation(const Exiv2::XmpData& xmp);

// An EXIF text tag, trimmed; absent when missing or of another type.
std::optional<std::string> exifAscii(const Exiv2::ExifData& exif, const char* key);
// An XMP simple text property, trimmed; absent when missing or not text.
std::optional<std::string> xmpText(const Exiv2::XmpData& xmp, const char* key);
// The same read as one whole decimal number ("5.0" is 5).
std::optional<double> xmpNumber(const Exiv2::XmpData& xmp, const char* key);

// Sets exiv2 up, once, before any thread uses it: its XMP parser must be
// initialised first, and its HEIF/AVIF/CR3 reader is off until asked for.
void initExiv2();

// The EXIF orientation number, 1 when absent or out of range.
int exifOrientation(const Exiv2::ExifData& exif);
// The stars a camera wrote into its maker note where exiv2 decodes one
// (Fujifilm's); absent otherwise.
std::optional<long> makerNoteRating(const Exiv2::ExifData& exif);
// An XMP, EXIF or maker-note rating of 5, compared as a number ("5.0" is 5).
bool ratedFive(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp);

}  // namespace keepframe::platform::folder
