/*
 * Renders a DryRunReport in one of two forms on `out`: a single JSON object, through writeJson, or
 * one listing line per asset. The counts and what was left out always go to `err` as plain text.
 * The JSON keys "exported" and "failed" are always 0 here, because a dry run exports nothing.
 */
#include "engine/dry_run.h"

#include "base/quote.h"
#include "base/text.h"
#include "engine/command_support.h"

namespace keepframe {

namespace {

// Separates names with ", " and puts none before the first: {"A", "B"} gives "A, B", and an empty
// list gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

void writeJson(JsonWriter& w, const DryRunReport& r) {
  // The first three keys are those of a real run's summary, so a script
  // reads "total" the same way from both.
  w.beginObject().field("exported", 0).field("failed", 0).field("total", static_cast<int64_t>(r.Assets.size()));
  w.field("new", r.New).field("changed", r.Changed).field("backed_up", r.BackedUp);
  w.field("before_since", r.BeforeSince);
  w.field("videos_not_included", r.LeftOut.videos).field("sounds_not_included", r.LeftOut.sounds);
  w.field("excluded_albums", r.ExcludedAlbums).field("unlisted_albums", r.UnlistedAlbums);
  w.field("assets", r.Assets).endObject();
}

void printDryRun(const DryRunReport& r, const std::string& outDir, bool json, bool withAlbum, std::ostream& out,
                 std::ostream& err) {
  if (json) {
    out << encodeJsonLine(r);
  } else {
    for (const AssetState& a : r.Assets) {
      out << a.ID << '\t';
      if (withAlbum) out << listingField(a.Album) << '\t';
      out << listingField(a.Filename) << '\n';
    }
  }
  // The listed assets that are neither new nor changed, so backed up and exported again: 10
  // assets, 3 new and 2 changed give 5.
  const int64_t again = static_cast<int64_t>(r.Assets.size()) - r.New - r.Changed;
  err << "dry-run: " << r.Assets.size() << " assets would be exported to " << outDir << " (" << r.New << " new, "
      << r.Changed << " changed since their backup";
  if (again > 0) err << ", " << again << " already backed up, exported again";
  err << ")\n";
  // Backed-up assets counted in BackedUp but not listed in Assets: BackedUp 7 with 5 exported
  // again gives 2 skipped; nothing prints at 0.
  if (const int64_t skipped = r.BackedUp - again; skipped > 0) {
    err << "  " << skipped << " already backed up and unchanged: skipped\n";
  }
  if (r.BeforeSince > 0) err << "  " << counted(r.BeforeSince, "asset", "assets") << " created before --since\n";
  printMediaLeftOut(r.LeftOut, err);
  if (!r.ExcludedAlbums.empty()) err << "  albums left out by --exclude-album: " << joined(r.ExcludedAlbums) << "\n";
  if (!r.UnlistedAlbums.empty()) err << "  albums that could not be listed: " << joined(r.UnlistedAlbums) << "\n";
}

}  // namespace keepframe
