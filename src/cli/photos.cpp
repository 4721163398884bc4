/*
 * Lists the assets of one album named by ID or exact title, after checking library access, either
 * as one JSON object or as one tab-separated line per asset.
 */
#include <fmt/format.h>

#include "base/exit_codes.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/quote.h"
#include "cli/listing.h"
#include "photos/library_access.h"

namespace keepframe {

int cmdPhotos(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  // An empty result is rejected before library access is checked.
  std::string albumArg = flagVal(args, "--album-id");
  if (albumArg.empty()) {
    err << "error: --album-id is required\n";
    return exitErr;
  }
  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  auto albumID = resolveAlbumID(bridge, albumArg);
  if (!albumID) {
    err << "error: " << albumID.error().message << "\n";
    return exitErr;
  }
  auto listed = bridge.ListAssets(*albumID);
  if (!listed) {
    err << "error: " << listed.error().message << "\n";
    return exitErr;
  }
  if (hasFlag(args, "--json")) {
    // Each asset as the library describes it.
    JsonWriter w;
    w.beginObject().field("assets", listed->assets).endObject();
    out << w.str() << "\n";
    return exitOK;
  }
  for (const Asset& asset : listed->assets) {
    // A 4032x3024 favorite video of 12.34 seconds ends "4032x3024\t<date>\t12.3s\t*"; date,
    // duration and star are appended only when present, so the number of columns after the
    // dimensions varies.
    std::string line = fmt::format("{}\t{}\t{}\t{}\t{}x{}", asset.ID, listingField(asset.Filename), asset.Cloud, asset.MediaType,
                                   asset.PixelWidth, asset.PixelHeight);
    if (asset.CreationDate) line += "\t" + *asset.CreationDate;
    if (asset.Duration > 0) line += fmt::format("\t{:.1f}s", asset.Duration);
    if (asset.IsFavorite) line += "\t*";
    out << line << '\n';
  }
  return exitOK;
}

}  // namespace keepframe
