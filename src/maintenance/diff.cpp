#include "base/exit_codes.h"
#include "maintenance/load_entries.h"
#include "maintenance/report.h"
#include "photos/library_access.h"

namespace keepframe {

int cmdDiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  const std::string albumID = flagVal(args, "--album-id");
  const std::string dir = flagVal(args, "--out");
  if (albumID.empty() || dir.empty()) {
    err << "error: --album-id and --out are required\n";
    return exitErr;
  }
  auto format = manifestFormatOption(args, err);
  if (!format) return exitErr;
  if (int code = mustAuth(err, bridge); code != exitOK) return code;

  auto id = resolveAlbumID(bridge, albumID);
  if (!id) {
    err << "error: " << id.error().message << "\n";
    return exitErr;
  }
  // Every asset of the album counts: diff applies none of the export filters.
  auto listed = bridge.ListAssets(*id);
  if (!listed) {
    err << "error: " << listed.error().message << "\n";
    return exitErr;
  }
  auto entries = loadEntriesOrReport(dir, *format, err);
  if (!entries) return exitErr;

  bool missing = false;
  for (const Asset& asset : listed->assets) {
    if (entries->contains(asset.ID)) continue;
    out << asset.ID << "\t" << asset.Filename << "\n";
    missing = true;
  }
  return missing ? exitPartial : exitOK;
}

}  // namespace keepframe
