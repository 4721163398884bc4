#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

// The read-only commands that show what the library holds.
namespace keepframe {

int cmdAlbums(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdPhotos(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdTree(std::ostream& out, std::ostream& err, Bridge& bridge);

// Two spaces per level, then the node's name; children one level deeper.
void printNode(std::ostream& out, const CollectionNode& node, int depth);

}  // namespace keepframe
