#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "base/file_system.h"
#include "manifest/types.h"

namespace keepframe::manifest {

// A log writer appending one compact JSON object per line to `path`
// (created 0644 when missing; its directory must exist). Safe to use from
// several threads. Written through `fs`, which must outlive it.
Result<std::shared_ptr<LogWriter>> NewFileLogWriter(FileSystem& fs, const std::string& path);

}  // namespace keepframe::manifest
