/*
 * Prints the library's collection tree depth-first, one node name per line.
 */
#include "base/exit_codes.h"
#include "base/quote.h"
#include "cli/listing.h"
#include "photos/library_access.h"

namespace keepframe {

void printNode(std::ostream& out, const CollectionNode& node, int depth) {
  // Two spaces per level: a node at depth 2 is indented four spaces, and its children six.
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << listingField(node.Name) << '\n';
  for (const CollectionNode& child : node.Children) printNode(out, child, depth + 1);
}

int cmdTree(std::ostream& out, std::ostream& err, Bridge& bridge) {
  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  auto tree = bridge.ListTree("");
  if (!tree) {
    err << "error: " << tree.error().message << "\n";
    return exitErr;
  }
  for (const CollectionNode& node : tree->nodes) printNode(out, node, 0);
  return exitOK;
}

}  // namespace keepframe
