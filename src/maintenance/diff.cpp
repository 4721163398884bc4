/*
 * Compares the photo library with a backup's manifest. With --album-id it lists that album's
 * assets that have no manifest entry. Otherwise findLibraryGaps covers the whole library, giving
 * new and changed assets plus the albums that could not be listed. Results go to out as
 * tab-separated lines or one JSON line, with warnings and the summary on err. Authorization is
 * checked before anything is listed, and any gap gives exitPartial.
 */
#include "base/exit_codes.h"
#include "base/json_writer.h"
#include "base/quote.h"
#include "maintenance/library_gaps.h"
#include "maintenance/load_entries.h"
#include "maintenance/report.h"
#include "photos/library_access.h"

namespace keepframe {

namespace {

// What `diff --json` prints.
struct DiffReport {
  std::vector<AssetState> missing;
  std::vector<std::string> unlistedAlbums;
};

void writeJson(JsonWriter& w, const DiffReport& r) {
  w.beginObject().field("missing", r.missing).field("unlisted_albums", r.unlistedAlbums).endObject();
}

// One album: the assets its manifest does not record, as ID and file name.
int diffAlbum(const std::string& albumID, const std::string& dir, const manifest::Format& format, bool json,
              std::ostream& out, std::ostream& err, Bridge& bridge) {
  // A name that cannot be resolved ends the command before anything is listed.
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
  // The manifest is read only after the listing succeeds; a load failure has already been reported
  // when this returns nothing.
  auto entries = loadEntriesOrReport(dir, format, err);
  if (!entries) return exitErr;

  DiffReport report;
  for (const Asset& asset : listed->assets) {
    // Only presence counts here: a recorded asset whose library file changed is not reported in
    // album mode, unlike diffLibrary.
    if (entries->find(asset.ID)) continue;
    // The album stays empty since only one album is asked about, so the JSON leaves it out.
    report.missing.push_back({asset.ID, "", asset.Filename, BackupState::fresh});
  }
  if (json) {
    out << encodeJsonLine(report);
  } else {
    for (const AssetState& a : report.missing) out << a.ID << "\t" << listingField(a.Filename) << "\n";
  }
  return report.missing.empty() ? exitOK : exitPartial;
}

// The whole library: every asset not in the backup or changed since its
// backup, with its album and which of the two.
int diffLibrary(const std::string& dir, const manifest::Format& format, bool json, std::ostream& out, std::ostream& err,
                Bridge& bridge) {
  auto entries = loadEntriesOrReport(dir, format, err);
  if (!entries) return exitErr;
  auto gaps = findLibraryGaps(bridge, *entries);
  if (!gaps) {
    err << "error: " << gaps.error().message << "\n";
    return exitErr;
  }
  // Unlisted albums are warned about on err even when --json also carries them.
  for (const std::string& album : gaps->unlistedAlbums) err << "warning: album " << album << "\n";
  if (json) {
    out << encodeJsonLine(DiffReport{gaps->missing, gaps->unlistedAlbums});
  } else {
    for (const AssetState& a : gaps->missing) {
      out << a.ID << "\t" << listingField(a.Album) << "\t" << listingField(a.Filename) << "\t"
          << backupStateName(a.State) << "\n";
    }
  }
  int64_t changed = 0;
  // Example: 5 missing with 2 changed prints "5 of N assets not backed up (3 new, 2 changed since
  // their backup)".
  for (const AssetState& a : gaps->missing) changed += a.State == BackupState::changed ? 1 : 0;
  const auto missing = static_cast<int64_t>(gaps->missing.size());
  err << missing << " of " << gaps->assets << " assets not backed up (" << missing - changed << " new, " << changed
      << " changed since their backup)";
  if (!gaps->unlistedAlbums.empty()) err << "; " << gaps->unlistedAlbums.size() << " albums could not be listed";
  err << "\n";
  // An album that could not be listed may hold what is missing.
  return missing == 0 && gaps->unlistedAlbums.empty() ? exitOK : exitPartial;
}

}  // namespace

int cmdDiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  const std::string albumID = flagVal(args, "--album-id");
  const std::string dir = flagVal(args, "--out");
  if (dir.empty()) {
    err << "error: --out is required\n";
    return exitErr;
  }
  auto format = manifestFormatOption(args, err);
  if (!format) return exitErr;
  // mustAuth's nonzero code is returned as it is.
  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  const bool json = hasFlag(args, "--json");
  // An empty --album-id selects the whole library.
  if (albumID.empty()) return diffLibrary(dir, *format, json, out, err, bridge);
  return diffAlbum(albumID, dir, *format, json, out, err, bridge);
}

}  // namespace keepframe
