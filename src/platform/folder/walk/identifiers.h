#pragma once

#include "base/path_identifiers.h"

// Local identifiers of the folder library: derived from paths below the
// library root (base/path_identifiers.h).
namespace keepframe::platform::folder {

using pathids::albumIdentifier;
using pathids::assetIdentifier;
using pathids::folderIdentifier;

}  // namespace keepframe::platform::folder
