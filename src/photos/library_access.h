#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

// Helpers shared by every command that reads the library.
namespace keepframe {

// Requests library access, telling the user on `err`; 0 when granted,
// exitAuth when not. A refusal is followed by the line accessProblem gives,
// when there is one.
int mustAuth(std::ostream& err, Bridge& bridge);
// The same, with what is not an error told on `talk` instead.
int mustAuth(std::ostream& talk, std::ostream& err, Bridge& bridge);

// What the library can say about a refusal: one line naming the library's
// location and the reason. Set once by main before any command runs (the
// folder library knows its folder); none by default.
void setAccessProblem(std::function<std::optional<std::string>()> problem);

// Turns an album title (exact match, first listed wins) or an album
// identifier into an identifier; "album not found: X" when it is neither.
Result<std::string> resolveAlbumID(Bridge& bridge, const std::string& idOrName);

// The number of nodes of kind "album" in the trees below `nodes`.
int countAlbums(const std::vector<CollectionNode>& nodes);

}  // namespace keepframe
