/*
 * Dispatches a file to its renderer by media kind: videos to renderPoster, RAW files to renderRaw,
 * and every other kind to renderImage, the only one given the JPEG scaling.
 */
#include "platform/folder/metadata/render.h"

#include "platform/folder/raw/raw_preview.h"
#include "platform/folder/video/video_poster.h"

namespace keepframe::platform::folder {

Result<std::shared_ptr<const Image>> renderFile(const std::string& path, MediaKind kind, ImageSize box,
                                                ContentMode mode, JpegScaling scaling) {
  switch (kind) {
    case MediaKind::Video:
      return renderPoster(path, box, mode);
    case MediaKind::Raw:
      return renderRaw(path, box, mode);
    default:
      return renderImage(path, box, mode, scaling);
  }
}

}  // namespace keepframe::platform::folder
