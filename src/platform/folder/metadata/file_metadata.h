#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/photo_library.h"

namespace keepframe::platform::folder {

// What the folder library reads from inside one file: its record, shared by
// the readers of each kind and the cache that keeps them.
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

}  // namespace keepframe::platform::folder
