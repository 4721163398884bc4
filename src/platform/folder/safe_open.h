#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/fs.h"

// Opening library files for reading without being caught by what may have
// taken a file's place since the walk: a pipe or device would block a
// reader, a symbolic link would lead outside the library.
namespace keepframe::platform::folder {

// Opens `path` read-only; an error unless it is a regular file.
Result<fs::File> openRegularFile(const std::string& path);

// The whole content of a regular file no larger than `maxSize` bytes.
Result<std::string> readSmallRegularFile(const std::string& path, int64_t maxSize);

}  // namespace keepframe::platform::folder
