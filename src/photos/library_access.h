#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

// Helpers shared by every command that reads the library.
namespace keepframe {

// Requests library access, telling the user on `err`; 0 when granted,
// exitAuth when not.
int mustAuth(std::ostream& err, Bridge& bridge);

// Turns an album title (exact match, first listed wins) or an album
// identifier into an identifier; "album not found: X" when it is neither.
Result<std::string> resolveAlbumID(Bridge& bridge, const std::string& idOrName);

// The number of nodes of kind "album" in the trees below `nodes`.
int countAlbums(const std::vector<CollectionNode>& nodes);

}  // namespace keepframe
