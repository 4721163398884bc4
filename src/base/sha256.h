#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_system.h"

namespace keepframe {

// SHA-256 of a file's whole content as 64 lower-case hex digits. The file is
// opened through `fs` and streamed in fixed-size pieces, so any
// size of file costs the same memory. Open and read errors come back as
// they are.
Result<std::string> fileSHA256(FileSystem& fs, const std::string& path);

// SHA-256 of a text as 64 lower-case hex digits.
std::string sha256Hex(std::string_view text);

}  // namespace keepframe
