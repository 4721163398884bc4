#include "platform/folder/metadata/metadata.h"

#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

// exiv2 0.27 hands out std::auto_ptr, deprecated in the language since.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "base/rfc3339.h"
#include "platform/folder/metadata/metadata_tags.h"
#include "platform/folder/metadata/property_list.h"
#include "platform/folder/raw/raw_fallback.h"
#include "platform/folder/raw/raw_image.h"
#include "platform/folder/safe_open.h"
#include "platform/folder/stills/preview.h"
#include "platform/folder/video/video_probe.h"

namespace keepframe::platform::folder {
namespace {

bool isHeifFamily(const std::string& path) {
  std::string type = typeIdentifierForName(path);
  return type == "public.heic" || type == "public.heif" || type == "public.avif";
}

FileMetadata failed() {
  FileMetadata meta;
  meta.readFailed = true;
  return meta;
}

// EXIF first, then XMP, then IPTC, but a more complete date is never given
// up for a less complete one: a day alone gives way to a later source's
// time (and offset), and a date without an offset takes one from a later
// source that writes the same local time with its offset.
std::optional<CaptureDate> captureDate(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp,
                                       const Exiv2::IptcData& iptc) {
  std::optional<CaptureDate> sources[] = {exifDate(exif), xmpDate(xmp), iptcDate(iptc)};
  std::optional<CaptureDate> found;
  for (auto& source : sources) {
    if (!source) continue;
    if (!found || (!found->hasTime && source->hasTime)) {
      found = std::move(source);
    } else if (!found->offsetMinutes && source->local == found->local) {
      found->offsetMinutes = source->offsetMinutes;
    }
  }
  return found;
}

FileMetadata readImage(const std::string& path) {
  FileMetadata meta;
  // Checked first so a pipe or device put in a file's place cannot block us.
  if (!openRegularFile(path)) return failed();
  initExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    if (!image.get()) return failed();
    image->readMetadata();
    const auto& exif = image->exifData();
    const auto& xmp = image->xmpData();
    meta.orientation = exifOrientation(exif);
    uint64_t width = image->pixelWidth() > 0 ? static_cast<uint64_t>(image->pixelWidth()) : 0;
    uint64_t height = image->pixelHeight() > 0 ? static_cast<uint64_t>(image->pixelHeight()) : 0;
    // Orientations 5 to 8 turn the picture on its side.
    bool sideways = meta.orientation >= 5;
    meta.pixelWidth = sideways ? height : width;
    meta.pixelHeight = sideways ? width : height;
    // exiv2 may report a HEIF file's coded size (padded to whole blocks);
    // libheif's header parse gives the size as displayed.
    if (isHeifFamily(path)) {
      auto size = headerDisplaySize(path);
      meta.pixelWidth = size ? static_cast<uint64_t>(size->width) : 0;
      meta.pixelHeight = size ? static_cast<uint64_t>(size->height) : 0;
    }
    if (auto date = captureDate(exif, xmp, image->iptcData())) {
      meta.creationLocal = date->local;
      meta.creationOffsetMinutes = date->offsetMinutes;
    } else if (isHeifFamily(path)) {
      // An image sequence's container dates it where no block inside does.
      FileMetadata container = readMovieMetadata(path, false);
      meta.creationLocal = container.creationLocal;
      meta.creationOffsetMinutes = container.creationOffsetMinutes;
    }
    meta.location = exifLocation(exif);
    if (!meta.location) meta.location = xmpLocation(xmp);
    meta.favorite = ratedFive(exif, xmp);
    if (meta.pixelWidth == 0 || meta.pixelHeight == 0) meta.readFailed = true;
  } catch (const std::exception&) {
    return failed();  // an unreadable header lists as 0 x 0 with no metadata
  }
  return meta;
}

// A RAW file's size is LibRaw's (exiv2 gives the sensor's, or an embedded
// preview's); its date and position are exiv2's unless it could not read
// them (a CR3 it does not know), when LibRaw's own reading of them is taken.
FileMetadata withRawHeader(const std::string& path, FileMetadata meta) {
  auto header = readRawHeader(path);
  // A file LibRaw does not know lists the size of the preview it renders.
  if (!header && isUnknownToLibRaw(header.error())) {
    const std::optional<ExifPreview> preview = largestExifPreview(path);
    const ImageSize size = preview ? displayedSize(*preview) : ImageSize{};
    meta.pixelWidth = static_cast<uint64_t>(size.width);
    meta.pixelHeight = static_cast<uint64_t>(size.height);
    meta.readFailed = meta.pixelWidth == 0 || meta.pixelHeight == 0;
    return meta;
  }
  meta.pixelWidth = header ? static_cast<uint64_t>(header->visible.width) : 0;
  meta.pixelHeight = header ? static_cast<uint64_t>(header->visible.height) : 0;
  if (header && meta.creationLocal.empty() && !header->creationLocal.empty()) {
    meta.creationLocal = header->creationLocal;
    meta.creationOffsetMinutes.reset();
  }
  if (header && !meta.location) meta.location = header->location;
  meta.readFailed = meta.pixelWidth == 0 || meta.pixelHeight == 0;
  return meta;
}

// Edit files are small property lists; anything bigger is not one.
constexpr int64_t kMaxAdjustmentSize = 1 << 20;

FileMetadata readAdjustment(const std::string& path) {
  FileMetadata meta;
  auto content = readSmallRegularFile(path, kMaxAdjustmentSize);
  if (!content) return meta;
  auto plist = parsePropertyListDict(*content);
  if (auto it = plist.find("adjustmentFormatIdentifier"); it != plist.end()) meta.formatIdentifier = it->second;
  if (auto it = plist.find("adjustmentFormatVersion"); it != plist.end()) meta.formatVersion = it->second;
  return meta;
}

}  // namespace

namespace {

struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The fixed layout every camera writes, "YYYY:MM:DD HH:MM:SS" (or with
// dashes), read digit by digit: a listing reads one date per asset, and
// sscanf costs several times the rest of describing it. Anything else is
// left to sscanf, which reads the same fields from this layout.
std::optional<LocalDateTime> fixedLayoutDateTime(std::string_view text) {
  constexpr std::string_view kLayout = "dddd-dd-dd dd:dd:dd";
  if (text.size() < kLayout.size()) return std::nullopt;
  const char separator = text[4];
  for (size_t i = 0; i < kLayout.size(); ++i) {
    const char want = kLayout[i] == '-' ? separator : kLayout[i];
    if (want == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != want) return std::nullopt;
  }
  auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  return LocalDateTime{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
}

std::optional<LocalDateTime> parseLocalDateTime(const std::string& dateTime) {
  LocalDateTime t;
  char s1 = 0, s2 = 0;
  if (auto fixed = fixedLayoutDateTime(dateTime)) {
    t = *fixed;
    s1 = s2 = dateTime[4];
  } else if (std::sscanf(dateTime.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d", &t.year, &s1, &t.month, &s2, &t.day, &t.hour,
                         &t.minute, &t.second) != 8) {
    return std::nullopt;
  }
  if ((s1 != ':' && s1 != '-') || s2 != s1 || t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60 || t.hour < 0 || t.minute < 0 || t.second < 0) {
    return std::nullopt;
  }
  return t;
}

// With an offset east of UTC in minutes, the instant it names; without,
// the local time read in the machine's time zone.
std::optional<int64_t> instantOf(const LocalDateTime& t, std::optional<int> offsetMinutes) {
  if (offsetMinutes) {
    int64_t days = daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    int64_t local = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return local - int64_t{*offsetMinutes} * 60;
  }
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  std::time_t instant = std::mktime(&tm);
  if (instant == static_cast<std::time_t>(-1) && !(t.year == 1969 && t.month == 12 && t.day == 31)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(instant);
}

// An offset is one of at most 18 hours and 59 minutes; a larger one is no offset.
constexpr int kMaxOffsetHours = 18;

}  // namespace

std::optional<int64_t> parseExifDate(const std::string& dateTime, const std::string& offset) {
  std::optional<LocalDateTime> local = parseLocalDateTime(dateTime);
  if (!local) return std::nullopt;
  int offHours = 0, offMinutes = 0;
  char sign = 0;
  std::optional<int> offsetMinutes;
  if (std::sscanf(offset.c_str(), " %c%2d:%2d", &sign, &offHours, &offMinutes) == 3 && (sign == '+' || sign == '-') &&
      offHours <= kMaxOffsetHours && offMinutes <= 59 && offHours >= 0 && offMinutes >= 0) {
    offsetMinutes = (offHours * 60 + offMinutes) * (sign == '-' ? -1 : 1);
  }
  return instantOf(*local, offsetMinutes);
}

std::optional<int64_t> creationInstant(const FileMetadata& metadata) {
  if (metadata.creationLocal.empty()) return std::nullopt;
  std::optional<LocalDateTime> local = parseLocalDateTime(metadata.creationLocal);
  if (!local) return std::nullopt;
  std::optional<int> offset = metadata.creationOffsetMinutes;
  if (offset && std::abs(*offset) / 60 > kMaxOffsetHours) offset.reset();
  return instantOf(*local, offset);
}

int64_t statusChangeNanos(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

bool carriesMetadata(MediaKind kind) {
  return kind == MediaKind::Image || kind == MediaKind::Raw || kind == MediaKind::Adjustment ||
         kind == MediaKind::Video || kind == MediaKind::Audio;
}

FileMetadata readFileMetadata(const std::string& path, MediaKind kind) {
  switch (kind) {
    case MediaKind::Image:
      return readImage(path);
    case MediaKind::Raw:
      return withRawHeader(path, readImage(path));
    case MediaKind::Adjustment:
      return readAdjustment(path);
    case MediaKind::Video:
    case MediaKind::Audio:
      return readMovieMetadata(path, kind == MediaKind::Video);
    default:
      return {};
  }
}

}  // namespace keepframe::platform::folder
