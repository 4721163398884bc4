#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "platform/folder/stills/preview.h"
#include "platform/folder/walk/media_types.h"
#include "platform/photo_library.h"

// Where a file of each kind is rendered, as readFileMetadata is where it is
// read: the renderers below know nothing of one another.
namespace keepframe::platform::folder {

// Renders the file at `path` fitted (or filled) to `box`: a movie's poster
// frame, a RAW file from its embedded previews or its sensor data, any
// other image through libvips (a JPEG brought down by `scaling`).
Result<std::shared_ptr<const Image>> renderFile(const std::string& path, MediaKind kind, ImageSize box,
                                                ContentMode mode, JpegScaling scaling);

}  // namespace keepframe::platform::folder
