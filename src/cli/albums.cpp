/*
 * Lists the library's albums once mustAuth returns exitOK: with --json as one object holding an
 * "albums" array, otherwise one line per album, its ID and title separated by a tab. Progress and
 * errors go to err, leaving out for the listing.
 */
#include "base/exit_codes.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/quote.h"
#include "cli/listing.h"
#include "photos/library_access.h"

namespace keepframe {

int cmdAlbums(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  err << "loading albums...\n";
  auto albums = bridge.ListAlbums();
  if (!albums) {
    err << "error: " << albums.error().message << "\n";
    return exitErr;
  }
  if (hasFlag(args, "--json")) {
    JsonWriter w;
    w.beginObject().field("albums", *albums).endObject();
    out << w.str() << "\n";
    return exitOK;
  }
  for (const Album& album : *albums) out << album.ID << '\t' << listingField(album.Title) << '\n';
  return exitOK;
}

}  // namespace keepframe
