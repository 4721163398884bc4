#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "maintenance/backup_state.h"
#include "manifest/types.h"
#include "photos/bridge.h"

namespace keepframe {

// What a backup lacks of the whole library: every asset of every album
// that its manifest does not record, and every one whose file changed since
// its backup. No export filter applies: the question is whether all of it is
// backed up.
struct LibraryGaps {
  std::vector<AssetState> missing;          // in album order, each asset once (its first album)
  std::vector<std::string> unlistedAlbums;  // "Title: why", whose assets are unknown
  int64_t assets = 0;                       // distinct assets listed
};

// The album list failing is the error; an album that cannot be listed is
// named in `unlistedAlbums`.
Result<LibraryGaps> findLibraryGaps(Bridge& bridge, const manifest::Reading& entries);

}  // namespace keepframe
