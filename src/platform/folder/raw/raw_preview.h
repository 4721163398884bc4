#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "platform/photo_library.h"

namespace keepframe::platform::folder {

// Renders a camera RAW file fitted (or filled) to `box`, at the size its
// listing gives scaled down: from the largest embedded preview when that
// covers the size (and shows the whole picture), else from the sensor data
// developed by LibRaw (at half size when that covers it). The error is the
// reason: "unsupported format (.x3f)", "damaged file: ...".
Result<std::shared_ptr<const Image>> renderRaw(const std::string& path, ImageSize box, ContentMode mode);

// Whether an embedded preview of `preview` pixels (as stored, before its
// `quarterTurns`) can stand for a picture of `visible` size at `target`: it
// covers the target and has the picture's proportions (a stored preview
// with black bands, or of another crop, does not).
bool previewCovers(ImageSize preview, int quarterTurns, ImageSize visible, ImageSize target);

}  // namespace keepframe::platform::folder
