#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/photo_library.h"

// Rendering library images with libvips: fitted (or filled) to a box,
// turned upright by the EXIF orientation, converted from its embedded colour
// profile to sRGB, without alpha, held in
// memory until encoded as JPEG.
// libvips' image, for the renders other decoders feed.
typedef struct _VipsImage VipsImage;

namespace keepframe::platform::folder {

// How a JPEG is brought down to size.
enum class JpegScaling {
  // libvips' own choice: its shrink-on-load keeps a margin of two over the
  // target, so a 12-megapixel image fitted to 1024 pixels is decoded whole.
  Thumbnail,
  // Decodes at the smallest JPEG scale (1/2, 1/4, 1/8) that still covers
  // the target, then resamples the rest of the way.
  CoveringScale,
};

// Renders the image file at `path` to fit (or fill) `box`, never enlarging.
// The error carries libvips' message.
Result<std::shared_ptr<const Image>> renderImage(const std::string& path, ImageSize box, ContentMode mode,
                                                 JpegScaling scaling = JpegScaling::CoveringScale);

// The pixel size of an image file as displayed, from its header alone (no
// pixels are decoded); absent when the header cannot be read.
std::optional<ImageSize> headerDisplaySize(const std::string& path);

// The size an image of `size` (as displayed) is rendered at for `box`:
// fitted or filled, never enlarged, at least a pixel each way.
ImageSize fittedSize(ImageSize size, ImageSize box, ContentMode mode);

// Finishes an image another decoder produced (one reference, taken over;
// null for a failed decode, libvips' error then being the reason): scaled
// to exactly `size` as displayed, turned clockwise by `quarterTurns`,
// converted to sRGB like renderImage's. `what` names it in errors.
Result<std::shared_ptr<const Image>> finishDecoded(VipsImage* decoded, ImageSize size, int quarterTurns,
                                                   const std::string& what);

// A rendered image's pixel size.
ImageSize renderedSize(const Image& image);

// The mean of each of a rendered image's red, green and blue channels.
std::optional<std::array<double, 3>> averageColour(const Image& image);
// The same over the part of it `width` x `height` pixels from (left, top).
std::optional<std::array<double, 3>> averageColour(const Image& image, int left, int top, int width, int height);

// The encoded bytes of an image from renderImage at quality 1..100, in
// "jpeg", "png" (lossless: no quality), "heic" (HEVC) or "webp", metadata
// stripped (the orientation is already applied); absent when encoding fails,
// the image is not one of ours or the format is none of those.
std::optional<std::string> encodeImage(const Image& image, const std::string& format, int quality);

}  // namespace keepframe::platform::folder
