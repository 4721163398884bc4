#pragma once

#include <cstdint>
#include <string>

// Made-up camera RAW files for tests and benchmarks: a DNG reduced to what
// LibRaw reads of one. IFD0 holds a small JPEG thumbnail and the DNG tags,
// a sub-IFD the sensor data (a 16-bit RGGB mosaic of flat colours, written
// last in the file), and optionally another sub-IFD a larger JPEG preview.
namespace keepframe::platform::folder {

struct DngSample {
  int width = 240;  // sensels
  int height = 160;
  int orientation = 1;
  std::string thumbnail;  // JPEG bytes
  int thumbnailWidth = 0;
  int thumbnailHeight = 0;
  std::string preview;  // JPEG bytes; empty writes no preview
  int previewWidth = 0;
  int previewHeight = 0;
  uint16_t red = 30000, green = 8000, blue = 8000;  // every sensel of each colour
  // The camera's crop (DefaultCropOrigin and Size); the sensels outside it
  // are blue. No crop when its width is 0.
  int cropLeft = 0, cropTop = 0, cropWidth = 0, cropHeight = 0;
};

// The file's bytes.
std::string dngBytes(const DngSample& sample);

}  // namespace keepframe::platform::folder
