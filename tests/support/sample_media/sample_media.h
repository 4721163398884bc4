#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

// Made-up photos for tests, benchmarks and the sample-library tool: drawn
// with libvips (a colour gradient with grain, so they compress like real
// photos) and tagged with exiv2.
namespace keepframe::platform::folder {

struct SampleImage {
  int width = 640;
  int height = 480;
  int seed = 0;              // varies the colours
  int orientation = 0;       // EXIF orientation; 0 writes none
  std::string dateTimeOriginal;    // "2021:07:04 10:20:30"; empty writes none
  std::string offsetTimeOriginal;  // "+02:00"; empty writes none
  std::optional<double> latitude;  // degrees; GPS is written when both are set
  std::optional<double> longitude;
  int xmpRating = 0;   // 0 writes none
  int exifRating = 0;  // 0 writes none (not kept in HEIC files)
  int fujifilmRating = 0;  // a maker-note rating, the make set to FUJIFILM (JPEG only); 0 writes none
  // Further tags as key and value text (JPEG, PNG and TIFF only), e.g.
  // {"Xmp.photoshop.DateCreated", "2021-07-04T10:20:30+02:00"} or
  // {"Iptc.Application2.TimeCreated", "10:20:30+02:00"}; the EXIF ones are
  // written with the ASCII type whatever their tag, as a faulty writer would.
  // One colour all over instead of the gradient, as sRGB 0..255 values.
  std::optional<std::array<int, 3>> flatColour;
  // A libvips built-in profile ("p3", "cmyk") the sRGB pixels are converted
  // to and tagged with (JPEG only); empty: untagged sRGB.
  std::string colourProfile;
  // An EXIF thumbnail (JPEG only) of this width and height, in one colour.
  std::optional<std::array<int, 2>> exifThumbnail;
  std::vector<std::pair<std::string, std::string>> xmpTags;
  std::vector<std::pair<std::string, std::string>> iptcTags;
  std::vector<std::pair<std::string, std::string>> asciiExifTags;
};

// Writes the image in the format of the path's extension (jpg/jpeg, png,
// heic/heif, avif, tif/tiff).
Result<void> writeSampleImage(const std::string& path, const SampleImage& sample);

// Whether this libvips can write HEIC files.
bool canWriteHeic();

}  // namespace keepframe::platform::folder
