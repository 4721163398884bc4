// The selection and rendering options of export and backup-all take effect:
// which assets a run exports, in which order, at which size.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

// One album, listed in this order: neither oldest nor newest first.
std::vector<Asset> album() {
  // Each row gives an id, a creation date and the favourite flag. P5 has no date, and the cases
  // show that --since keeps it while --sort newest puts it last.
  struct Row {
    const char* id;
    std::optional<std::string> created;
    bool favorite;
  };
  const Row rows[] = {
      {"P2", "2024-03-01T10:00:00Z", true},
      {"P1", "2023-12-31T23:59:59Z", false},
      {"P4", "2024-01-15T08:00:00+01:00", true},
      {"P3", "2024-06-01T10:00:00Z", false},
      {"P5", std::nullopt, false},
  };
  std::vector<Asset> assets;
  for (const Row& row : rows) {
    Asset a = makeAsset(row.id, std::string(row.id) + ".HEIC");
    a.CreationDate = row.created;
    a.IsFavorite = row.favorite;
    assets.push_back(a);
  }
  return assets;
}

// size and quality default to 1024 and 85: the values each export call must carry when a case
// passes neither --size nor --quality.
struct OptionCase {
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> exported;  // in the order the run exported them
  int64_t size = 1024;
  int64_t quality = 85;
};

// Traced cases: --since 2024-01-01 drops only P1, created one second before. The instant
// 2024-01-15T07:30:00Z also drops P4, whose 08:00+01:00 is 07:00Z, half an hour earlier. newest
// orders P3 (June), P2 (March), P4 (January), P1 (December), then the undated P5. --only-favorites
// drops P5 because it is not a favourite.
const OptionCase kOptionCases[] = {
    {"no options", {}, {"P2", "P1", "P4", "P3", "P5"}},
    {"newest first", {"--sort", "newest"}, {"P3", "P2", "P4", "P1", "P5"}},
    {"oldest keeps the library's order", {"--sort", "oldest"}, {"P2", "P1", "P4", "P3", "P5"}},
    {"since a day", {"--since", "2024-01-01"}, {"P2", "P4", "P3", "P5"}},
    {"since an instant", {"--since", "2024-01-15T07:30:00Z"}, {"P2", "P3", "P5"}},
    {"favourites", {"--only-favorites"}, {"P2", "P4"}},
    {"favourites since", {"--only-favorites", "--since", "2024-02-01"}, {"P2"}},
    {"newest since", {"--sort", "newest", "--since", "2024-01-01"}, {"P3", "P2", "P4", "P5"}},
    {"size and quality", {"--size", "300", "--quality", "60"}, {"P2", "P1", "P4", "P3", "P5"}, 300, 60},
};

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);

struct CommandCase {
  std::string name;
  Command command;
  std::vector<std::string> args;  // before --out
};

TEST(ExportOptions, TakeEffectInExportAndBackupAll) {
  // export picks the album by its name Trips rather than its id A1. backup-all takes the whole
  // library, which holds only this album.
  const CommandCase commands[] = {
      {"export", cmdExport, {"--album-id", "Trips"}},
      {"backup-all", cmdBackupAll, {}},
  };
  for (const CommandCase& command : commands) {
    for (const OptionCase& c : kOptionCases) {
      SCOPED_TRACE(command.name + ", " + c.name);
      testing::ScratchDir dir;
      FakeBridge bridge;
      bridge.addAlbum("A1", "Trips", album());
      std::vector<std::string> args = command.args;
      // One worker, so the calls reach the bridge in the order the run selected them, and the
      // order comparison below holds.
      args.insert(args.end(), {"--out", dir / "out", "--concurrency", "1"});
      args.insert(args.end(), c.options.begin(), c.options.end());
      std::ostringstream out, err;
      ASSERT_EQ(command.command(args, out, err, bridge), 0) << err.str();
      std::vector<std::string> exported;
      // A fresh scratch directory and bridge for each pairing, so the export calls recorded below
      // come from this run alone.
      for (const testing::ExportCall& call : bridge.exportCalls()) {
        exported.push_back(call.assetID);
        // No case asks for originals, so each call must be a preview at the case's size and
        // quality.
        EXPECT_FALSE(call.original);
        EXPECT_EQ(call.targetSize, c.size);
        EXPECT_EQ(call.quality, c.quality);
      }
      EXPECT_EQ(exported, c.exported);
    }
  }
}

}  // namespace
}  // namespace keepframe
