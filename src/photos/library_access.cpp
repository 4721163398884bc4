/*
 * Helpers shared by every command that reads the library: the access check, album lookup by title
 * or identifier, and album counting. The refusal detail lives in a function-local static.
 * setAccessProblem writes it and mustAuth reads it, so it has to be set before any command runs.
 */
#include "photos/library_access.h"

#include "base/exit_codes.h"

namespace keepframe {
namespace {

std::function<std::optional<std::string>()>& accessProblem() {
  static std::function<std::optional<std::string>()> problem;
  return problem;
}

}  // namespace

void setAccessProblem(std::function<std::optional<std::string>()> problem) { accessProblem() = std::move(problem); }

int mustAuth(std::ostream& err, Bridge& bridge) { return mustAuth(err, err, bridge); }

int mustAuth(std::ostream& talk, std::ostream& err, Bridge& bridge) {
  talk << "requesting photo library access...\n";
  if (auto granted = bridge.RequestAccess(); !granted) {
    err << "error: " << granted.error().message << "\n";
    // An empty function adds no line, and neither does a function that returns nothing.
    if (accessProblem()) {
      if (auto problem = accessProblem()()) err << *problem << "\n";
    }
    return exitAuth;
  }
  talk << "access granted\n";
  return exitOK;
}

Result<std::string> resolveAlbumID(Bridge& bridge, const std::string& idOrName) {
  auto albums = bridge.ListAlbums();
  if (!albums) return albums.error();
  for (const Album& album : *albums) {
    if (album.Title == idOrName) return album.ID;
  }
  // Not a title: it is an identifier when the library can list it.
  if (bridge.ListAssets(idOrName)) return idOrName;
  return Error{"album not found: " + idOrName};
}

int countAlbums(const std::vector<CollectionNode>& nodes) {
  int count = 0;
  for (const CollectionNode& node : nodes) {
    // Children are counted under every node, albums included, so albums nested at any depth are
    // counted.
    if (node.Kind == "album") ++count;
    count += countAlbums(node.Children);
  }
  return count;
}

}  // namespace keepframe
