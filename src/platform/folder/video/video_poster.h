#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "platform/photo_library.h"

// A movie's preview: one frame of it, shown like a photo.
namespace keepframe::platform::folder {

// How far into a movie its poster frame is looked for: a tenth of its
// length, but never later than this, so a long movie costs no more than a
// short one.
inline constexpr double kPosterLatestSeconds = 3;

// Renders the poster frame of the movie at `path` (the first key frame at
// or after a tenth of its length, at most kPosterLatestSeconds in; the last
// one before when there is none after), turned upright and fitted (or
// filled) to `box` through the same path as photos. The error says why the
// movie cannot be read.
Result<std::shared_ptr<const Image>> renderPoster(const std::string& path, ImageSize box, ContentMode mode);

}  // namespace keepframe::platform::folder
