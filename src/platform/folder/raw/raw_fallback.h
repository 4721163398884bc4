#pragma once

#include <optional>
#include <string>

#include "platform/photo_library.h"

// For RAW files LibRaw does not know (a camera newer than it, a CR3 it
// cannot open): the largest preview embedded in the file as exiv2 finds it,
// and the reason when there is none.
namespace keepframe::platform::folder {

struct ExifPreview {
  std::string jpeg;   // the preview's bytes
  ImageSize stored;   // its size as stored, before turning
  int orientation = 1;  // the RAW file's EXIF orientation
};

// The largest JPEG preview exiv2 extracts from the file; absent when it
// finds none.
std::optional<ExifPreview> largestExifPreview(const std::string& path);

// The stored size turned by the EXIF orientation.
ImageSize displayedSize(const ExifPreview& preview);

// Why a RAW file nothing here reads has no preview either, naming the camera
// when exiv2 reads it: "no decoder for this camera (Canon EOS R6, CR3) and
// no embedded preview", else "no decoder for this file (CR3) and no
// embedded preview".
std::string noDecoderReason(const std::string& path);

}  // namespace keepframe::platform::folder
