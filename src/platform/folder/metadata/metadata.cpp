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

std::optional<int64_t> parseExifDate(const std::string& dateTime, const std::string& offset) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char s1 = 0, s2 = 0;
  if (std::sscanf(dateTime.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d", &year, &s1, &month, &s2, &day, &hour, &minute,
                  &second) != 8) {
    return std::nullopt;
  }
  if ((s1 != ':' && s1 != '-') || s2 != s1 || year < 1 || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  int offHours = 0, offMinutes = 0;
  char sign = 0;
  if (std::sscanf(offset.c_str(), " %c%2d:%2d", &sign, &offHours, &offMinutes) == 3 && (sign == '+' || sign == '-') &&
      offHours <= 18 && offMinutes <= 59 && offHours >= 0 && offMinutes >= 0) {
    int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
    int64_t offsetSeconds = (offHours * 3600 + offMinutes * 60) * (sign == '-' ? -1 : 1);
    return local - offsetSeconds;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<int64_t> creationInstant(const FileMetadata& metadata) {
  if (metadata.creationLocal.empty()) return std::nullopt;
  std::string offset;
  if (auto minutes = metadata.creationOffsetMinutes) {
    int magnitude = std::abs(*minutes);
    offset = fmt::format("{}{:02}:{:02}", *minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return parseExifDate(metadata.creationLocal, offset);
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
