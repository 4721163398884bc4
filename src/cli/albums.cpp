#include "base/exit_codes.h"
#include "base/quote.h"
#include "cli/listing.h"
#include "photos/library_access.h"

namespace keepframe {

int cmdAlbums(std::ostream& out, std::ostream& err, Bridge& bridge) {
  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  err << "loading albums...\n";
  auto albums = bridge.ListAlbums();
  if (!albums) {
    err << "error: " << albums.error().message << "\n";
    return exitErr;
  }
  for (const Album& album : *albums) out << album.ID << '\t' << listingField(album.Title) << '\n';
  return exitOK;
}

}  // namespace keepframe
