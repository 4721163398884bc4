#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/folder/walk/media_types.h"
#include "platform/photo_library.h"

// What the folder library reads from inside a file. Every reader here looks
// at headers and metadata blocks only, never at the compressed pixels.
namespace keepframe::platform::folder {

struct FileMetadata {
  // Pixel size as displayed, i.e. with the EXIF orientation applied;
  // 0 x 0 when the header cannot be read.
  uint64_t pixelWidth = 0;
  uint64_t pixelHeight = 0;
  int orientation = 1;  // EXIF orientation number, 1 when absent
  // The creation date as the file writes it (EXIF, else XMP, else IPTC):
  // local time "YYYY-MM-DD HH:MM:SS", empty when the file has none, and its
  // offset from UTC when the file gives one. A date without an offset is
  // local time of the run that lists it, so it is kept as text.
  std::string creationLocal;
  std::optional<int> creationOffsetMinutes;
  std::optional<Location> location;
  bool favorite = false;  // XMP or EXIF rating 5
  // A movie's or sound's length in seconds (0 for stills), and what its
  // container tells of its kind (slow motion, time-lapse) as media subtype bits.
  double durationSeconds = 0;
  uint64_t mediaSubtypes = 0;
  // An edit file's format identifier and version.
  std::optional<std::string> formatIdentifier;
  std::optional<std::string> formatVersion;
  // The header could not be read: worth another try once the file changes.
  bool readFailed = false;
};

// The creation date as Unix seconds, a date without an offset read in the
// machine's current time zone; absent when the file has none.
std::optional<int64_t> creationInstant(const FileMetadata& metadata);

// The file's status change time in nanoseconds (a chmod moves it, unlike
// the modification time); 0 when it cannot be read.
int64_t statusChangeNanos(const std::string& path);

// Whether files of this kind hold anything readFileMetadata reads.
bool carriesMetadata(MediaKind kind);

// Sets exiv2 up, once, before any thread uses it: its XMP parser must be
// initialised first, and its HEIF/AVIF/CR3 reader is off until asked for.
void initExiv2();

// Reads what the library needs from one file of the given kind. A file that
// cannot be read yields the empty record: listing never fails on a file.
FileMetadata readFileMetadata(const std::string& path, MediaKind kind);

// "2021:07:04 10:20:30" (+ "+02:00" when given) as Unix seconds; without an
// offset the time is read in the machine's local time zone. Absent when the
// text is not such a date.
std::optional<int64_t> parseExifDate(const std::string& dateTime, const std::string& offset);

}  // namespace keepframe::platform::folder
