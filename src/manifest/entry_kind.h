#pragma once

#include <string_view>

#include "manifest/types.h"

namespace keepframe::manifest {

// Whether the entry's file is a preview, named "<index>_<identifier>.<ext>"
// as the bridge names one, rather than an original under its library name.
// What tells a backup of previews from one of originals.
bool isPreviewEntry(const Entry& e);
// Whether `filename` is named as the bridge names a preview of `assetID`.
bool isPreviewName(std::string_view filename, std::string_view assetID);

}  // namespace keepframe::manifest
