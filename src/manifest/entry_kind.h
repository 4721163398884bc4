#pragma once

#include "manifest/types.h"

namespace keepframe::manifest {

// Whether the entry's file is a preview, named "<index>_<identifier>.<ext>"
// as the bridge names one, rather than an original under its library name.
// What tells a backup of previews from one of originals.
bool isPreviewEntry(const Entry& e);

}  // namespace keepframe::manifest
