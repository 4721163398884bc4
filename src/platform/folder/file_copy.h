#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace keepframe::platform::folder {

// Called with the fraction copied so far, 0.0 to 1.0.
using CopyProgress = std::function<void(double fraction)>;
// Asked before each piece whether the copy is still wanted.
using CopyCancelled = std::function<bool()>;

// The error of a copy stopped because it was no longer wanted.
inline constexpr const char* kCopyCancelled = "copy cancelled";

// Copies the regular file `source` byte for byte into a new file
// `destination` (which must not exist): a reflink where the file system
// allows, else copy_file_range in pieces (read/write where that is not
// supported), reporting progress after each piece. The copy keeps the
// source's modification time and its group and other read bits. Once `cancelled` (may be
// empty) says so, the copy stops with the error kCopyCancelled. On failure
// the partial destination is removed.
Result<void> copyFileWithProgress(const std::string& source, const std::string& destination,
                                  const CopyProgress& progress, const CopyCancelled& cancelled = {});

}  // namespace keepframe::platform::folder
