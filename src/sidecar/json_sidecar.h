#pragma once

#include <string>

#include "base/error.h"
#include "base/file_system.h"
#include "sidecar/sidecar_data.h"

namespace keepframe {

// The JSON sidecar: the record as two-space indented JSON and a newline.
std::string renderJSONSidecar(const xmpSidecarData& data);

// Writes it the way writeXMPSidecar does: temporary file, then one rename.
Result<void> writeJSONSidecar(FileSystem& fs, const std::string& path, const xmpSidecarData& data);

}  // namespace keepframe
