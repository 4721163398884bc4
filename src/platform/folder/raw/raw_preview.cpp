#include "platform/folder/raw/raw_preview.h"

#include <cmath>

#include "platform/folder/raw/raw_fallback.h"
#include "platform/folder/raw/raw_image.h"
#include "platform/folder/safe_open.h"
#include "platform/folder/stills/preview.h"
#include "platform/folder/stills/vips_library.h"

namespace keepframe::platform::folder {
namespace {

// How far (relative) a preview's proportions may stray from the picture's:
// a pixel of rounding either way on a small preview.
constexpr double kAspectTolerance = 0.01;

// The embedded preview as libvips decodes it: a JPEG at the smallest
// libjpeg scale still covering `target` (after turning), a bitmap as is.
VipsImage* loadPreview(const VipsLibrary& vips, const RawPixels& preview, ImageSize stored, ImageSize target,
                       int quarterTurns) {
  VipsImage* out = nullptr;
  if (!preview.isJpeg) {
    out = vips.image_new_from_memory_copy(preview.data, preview.size, preview.width, preview.height, preview.bands,
                                          VIPS_FORMAT_UCHAR);
    if (out) out->Type = VIPS_INTERPRETATION_sRGB;
    return out;
  }
  bool sideways = quarterTurns % 2 == 1;
  double scale = std::max(target.width / (sideways ? stored.height : stored.width),
                          target.height / (sideways ? stored.width : stored.height));
  int shrink = 1;
  for (int s : {8, 4, 2}) {
    if (s * scale <= 1.0) {
      shrink = s;
      break;
    }
  }
  if (vips.jpegload_buffer(const_cast<unsigned char*>(preview.data), preview.size, &out, "shrink", shrink, "fail_on",
                           VIPS_FAIL_ON_TRUNCATED, nullptr) != 0) {
    return nullptr;
  }
  return out;
}

// The stored size of a JPEG preview, from its header.
std::optional<ImageSize> jpegSize(const VipsLibrary& vips, const RawPixels& preview) {
  VipsImage* header = nullptr;
  if (vips.jpegload_buffer(const_cast<unsigned char*>(preview.data), preview.size, &header, nullptr) != 0) {
    vips.error_clear();
    return std::nullopt;
  }
  ImageSize size{static_cast<double>(vips.image_get_width(header)), static_cast<double>(vips.image_get_height(header))};
  g_object_unref(header);
  return size;
}

// Quarter turns clockwise for an EXIF orientation (mirrorings are not
// written by cameras and are taken as unturned).
int quarterTurnsOfOrientation(int orientation) {
  switch (orientation) {
    case 6:
      return 1;
    case 3:
      return 2;
    case 8:
      return 3;
    default:
      return 0;
  }
}

// A RAW file LibRaw does not know: its largest embedded preview as exiv2
// finds it, at most at its own size, turned by the file's orientation.
Result<std::shared_ptr<const Image>> renderExifPreview(const VipsLibrary& vips, const std::string& path,
                                                       ImageSize box, ContentMode mode) {
  std::optional<ExifPreview> preview = largestExifPreview(path);
  if (!preview) return Error{noDecoderReason(path)};
  const int turns = quarterTurnsOfOrientation(preview->orientation);
  const ImageSize target = fittedSize(displayedSize(*preview), box, mode);
  RawPixels pixels;
  pixels.isJpeg = true;
  pixels.data = reinterpret_cast<const unsigned char*>(preview->jpeg.data());
  pixels.size = preview->jpeg.size();
  VipsImage* decoded = loadPreview(vips, pixels, preview->stored, target, turns);
  return finishDecoded(decoded, target, turns, "embedded preview");
}

}  // namespace

bool previewCovers(ImageSize preview, int quarterTurns, ImageSize visible, ImageSize target) {
  if (quarterTurns % 2 == 1) std::swap(preview.width, preview.height);
  if (preview.width < target.width || preview.height < target.height) return false;
  double ratio = (preview.width / preview.height) / (visible.width / visible.height);
  return std::abs(ratio - 1) <= kAspectTolerance;
}

Result<std::shared_ptr<const Image>> renderRaw(const std::string& path, ImageSize box, ContentMode mode) {
  auto loaded = vipsLibrary();
  if (!loaded) return loaded.error();
  const VipsLibrary& vips = **loaded;
  vips.error_clear();  // earlier calls' leftovers are not this file's
  if (auto file = openRegularFile(path); !file) return file.error();
  auto header = readRawHeader(path);
  if (!header && isUnknownToLibRaw(header.error())) return renderExifPreview(vips, path, box, mode);
  if (!header) return header.error();
  const ImageSize target = fittedSize(header->visible, box, mode);

  if (auto preview = embeddedPreview(path)) {
    std::optional<ImageSize> stored =
        preview->isJpeg ? jpegSize(vips, *preview)
                        : ImageSize{static_cast<double>(preview->width), static_cast<double>(preview->height)};
    if (stored && previewCovers(*stored, header->quarterTurns, header->visible, target)) {
      VipsImage* decoded = loadPreview(vips, *preview, *stored, target, header->quarterTurns);
      if (decoded) return finishDecoded(decoded, target, header->quarterTurns, "embedded preview");
      vips.error_clear();  // a damaged preview: the sensor data may still do
    }
  }
  // Half size develops 2x2 sensels into one pixel: enough unless the
  // target asks for more than half the picture.
  Develop develop = Develop::Finest;
  if (target.width * 2 <= header->visible.width && target.height * 2 <= header->visible.height) {
    develop = Develop::HalfSize;
  } else if (target.width < header->visible.width || target.height < header->visible.height) {
    develop = Develop::Quick;
  }
  auto developed = developRaw(path, *header, develop);
  if (!developed) return developed.error();
  VipsImage* decoded = vips.image_new_from_memory_copy(developed->data, developed->size, developed->width,
                                                       developed->height, developed->bands, VIPS_FORMAT_UCHAR);
  if (!decoded) return finishDecoded(nullptr, target, 0, "developed image");
  decoded->Type = developed->bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return finishDecoded(decoded, target, 0, "developed image");
}

}  // namespace keepframe::platform::folder
