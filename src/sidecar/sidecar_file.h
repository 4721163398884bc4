#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_system.h"

namespace keepframe {

// Puts `content` at `path` whole (AtomicFile): the directory is created
// (0755), the bytes go to a temporary file named after `tempPattern` ("*"
// becomes a random number) beside `path`, which is flushed and renamed over
// the old one. On failure the old file is untouched and the temporary file
// removed.
Result<void> writeSidecarFile(FileSystem& fs, const std::string& path, const std::string& tempPattern,
                              std::string_view content);

}  // namespace keepframe
