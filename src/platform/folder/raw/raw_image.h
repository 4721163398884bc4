#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/photo_library.h"

// Camera RAW files through LibRaw: what listing needs from their headers, and
// the two sources a preview can be made from (the embedded preview, or the
// sensor data demosaiced). No libvips here.
namespace keepframe::platform::folder {

struct RawHeader {
  // The size of the picture as displayed: the camera's crop of the sensor
  // (the part its own JPEG shows) where the file gives one, else the
  // sensor's image area; turned by the camera's rotation, stretched to
  // square pixels.
  ImageSize visible;
  // That crop within the sensor's image area (left, top, width, height),
  // for developing; all 0 when there is none to apply.
  std::array<unsigned, 4> crop{};
  // The camera's rotation as quarter turns clockwise (0..3), which an
  // embedded preview still needs; a developed image has it applied.
  int quarterTurns = 0;
  // LibRaw's own reading of the capture time, as local time
  // "YYYY-MM-DD HH:MM:SS" (it carries no offset); empty when it has none.
  std::string creationLocal;
  std::optional<Location> location;
};

// Whether readRawHeader's error means LibRaw does not know the file at all
// (as opposed to a file it knows but finds damaged).
bool isUnknownToLibRaw(const Error& error);

// Reads the header of the RAW file at `path`. The error is the reason for a
// preview: "unsupported format (.x3f)" for a file LibRaw does not know,
// "damaged file: ..." for one it cannot parse.
Result<RawHeader> readRawHeader(const std::string& path);

// Pixels LibRaw handed out, kept alive by `owner`.
struct RawPixels {
  bool isJpeg = false;
  // JPEG: the compressed bytes. Bitmap: 8-bit sRGB pixels, `bands` a
  // pixel, row after row, `width` x `height`.
  const unsigned char* data = nullptr;
  size_t size = 0;
  int width = 0;
  int height = 0;
  int bands = 0;
  std::shared_ptr<const void> owner;
};

// The embedded preview LibRaw finds the largest (a JPEG or 8-bit bitmap, as
// stored: not yet turned); absent when the file has none it can hand out.
std::optional<RawPixels> embeddedPreview(const std::string& path);

enum class Develop {
  HalfSize,  // each 2x2 block of sensels into one pixel: the fastest
  Quick,     // full size, bilinear: for a picture that is scaled down
  Finest,    // full size, LibRaw's best demosaicing
};

// The sensor data of the picture `header` describes, developed to 8-bit
// sRGB with the camera's white balance, cropped and turned upright. The
// error says what failed.
Result<RawPixels> developRaw(const std::string& path, const RawHeader& header, Develop develop);

}  // namespace keepframe::platform::folder
