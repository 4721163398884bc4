#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace keepframe::platform::folder {

// Called with the fraction copied so far, 0.0 to 1.0.
using CopyProgress = std::function<void(double fraction)>;

// Copies the regular file `source` byte for byte into a new file
// `destination` (which must not exist): a reflink where the file system
// allows, else copy_file_range in pieces (read/write where that is not
// supported), reporting progress after each piece. On failure the partial
// destination is removed.
Result<void> copyFileWithProgress(const std::string& source, const std::string& destination,
                                  const CopyProgress& progress);

}  // namespace keepframe::platform::folder
