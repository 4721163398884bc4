// Dry runs of export and backup-all against a backup made by a real run:
// what they say is new, changed or backed up, what they leave out, and that
// they change nothing on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);

// Builds a photo with a given modification date; a later date on an asset the backup already
// records is what makes a dry run call it changed.
Asset photo(const std::string& id, const std::string& filename, const std::string& modified) {
  Asset a = makeAsset(id, filename);
  a.ModificationDate = modified;
  return a;
}

// Builds an asset with a given media type; the test albums use "video" and "audio", which
// backup-all leaves out unless run with --media all.
Asset ofType(const std::string& id, const std::string& filename, const std::string& type) {
  Asset a = makeAsset(id, filename);
  a.MediaType = type;
  return a;
}

// Each test starts from a backup that a real run has just made, so a dry run has a manifest to
// compare against.
class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Trips holds two photos, one video and one sound, and Home holds one photo, so the default
    // run backs up three assets (T1, T2 and H1) and leaves out one video and one sound.
    bridge.addAlbum("A1", "Trips",
                    {photo("T1", "beach.jpg", "2024-01-02T10:00:00Z"), photo("T2", "cliff.jpg", "2024-01-03T10:00:00Z"),
                     ofType("V1", "waves.mov", "video"), ofType("S1", "gulls.m4a", "audio")});
    bridge.addAlbum("A2", "Home", {photo("H1", "garden.jpg", "2024-02-04T10:00:00Z")});
    // The real run must succeed, or no test here has anything to compare against; ASSERT in SetUp
    // stops the test at this point.
    ASSERT_EQ(run(cmdBackupAll, {"--out", outDir()}), 0) << err.str();
    // Snapshot of the backup tree after the real run; each dry-run test compares the tree against
    // it to show that nothing was written.
    before = testing::treeSnapshot(outDir());
  }

  // Clears both streams first, so each check sees only the output of this one call.
  int run(Command command, std::vector<std::string> args) {
    out.str("");
    err.str("");
    return command(args, out, err, bridge);
  }

  // Three assets the backup does not hold yet.
  void addThree() {
    // Pushes straight onto the existing albums instead of adding new ones, so these assets sit
    // beside assets that are already backed up.
    bridge.assetsByAlbum["A1"].push_back(photo("T3", "dunes.jpg", "2024-03-05T10:00:00Z"));
    bridge.assetsByAlbum["A2"].push_back(photo("H2", "porch.jpg", "2024-03-06T10:00:00Z"));
    bridge.assetsByAlbum["A2"].push_back(photo("H3", "shed.jpg", "2024-03-07T10:00:00Z"));
  }

  std::string outDir() const { return dir / "out"; }

  testing::ScratchDir dir;
  FakeBridge bridge;
  std::ostringstream out, err;
  std::map<std::string, std::string> before;
};

// An up-to-date backup lists nothing on stdout; the summary on stderr counts the three skipped
// assets.
TEST_F(DryRunTest, UpToDateBackupHasNothingNew) {
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run"}), 0) << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("dry-run: 0 assets would be exported to " + outDir() +
                           " (0 new, 0 changed since their backup)\n  3 already backed up and unchanged: skipped\n"),
            std::string::npos)
      << err.str();

  // The JSON form gives total 0 with backed_up 3, and still counts the left-out video and sound.
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run", "--json"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":0,\"new\":0,\"changed\":0,\"backed_up\":3,\"before_since\":0,"
            "\"videos_not_included\":1,\"sounds_not_included\":1,\"excluded_albums\":[],\"unlisted_albums\":[],"
            "\"assets\":[]}\n");
  EXPECT_EQ(testing::treeSnapshot(outDir()), before);
}

TEST_F(DryRunTest, NamesTheThreeAssetsNotBackedUp) {
  addThree();
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run"}), 0) << err.str();
  // Each new asset gets one line of id, album name and file name, separated by tabs, in album
  // order.
  EXPECT_EQ(out.str(), "T3\tTrips\tdunes.jpg\nH2\tHome\tporch.jpg\nH3\tHome\tshed.jpg\n");
  EXPECT_NE(err.str().find("dry-run: 3 assets would be exported to " + outDir() + " (3 new, 0 changed"),
            std::string::npos)
      << err.str();

  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run", "--json"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":3,\"new\":3,\"changed\":0,\"backed_up\":3,\"before_since\":0,"
            "\"videos_not_included\":1,\"sounds_not_included\":1,\"excluded_albums\":[],\"unlisted_albums\":[],"
            "\"assets\":[{\"id\":\"T3\",\"album\":\"Trips\",\"filename\":\"dunes.jpg\",\"state\":\"new\"},"
            "{\"id\":\"H2\",\"album\":\"Home\",\"filename\":\"porch.jpg\",\"state\":\"new\"},"
            "{\"id\":\"H3\",\"album\":\"Home\",\"filename\":\"shed.jpg\",\"state\":\"new\"}]}\n");
  EXPECT_EQ(testing::treeSnapshot(outDir()), before);

  // The real run exports exactly those three.
  const size_t exportsBefore = bridge.exportCalls().size();
  // exportCalls keeps every call since SetUp, so only calls after exportsBefore belong to this
  // run; they are sorted because the test does not fix the export order.
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir()}), 0) << err.str();
  std::vector<std::string> exported;
  for (size_t i = exportsBefore; i < bridge.exportCalls().size(); ++i) {
    exported.push_back(bridge.exportCalls()[i].assetID);
  }
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, (std::vector<std::string>{"H2", "H3", "T3"}));
}

// A photo replaced in the library under the same name is exported again by
// the real run; the dry run says so.
TEST_F(DryRunTest, TellsAChangedSourceFromABackedUpOne) {
  // Index 1 of A1 is T2 (cliff.jpg); a date later than its backup makes it changed, giving total
  // 1, changed 1 and backed_up 2 (T1 and H1).
  bridge.assetsByAlbum["A1"][1].ModificationDate = "2024-04-09T10:00:00Z";
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run", "--json"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":1,\"new\":0,\"changed\":1,\"backed_up\":2,\"before_since\":0,"
            "\"videos_not_included\":1,\"sounds_not_included\":1,\"excluded_albums\":[],\"unlisted_albums\":[],"
            "\"assets\":[{\"id\":\"T2\",\"album\":\"Trips\",\"filename\":\"cliff.jpg\",\"state\":\"changed\"}]}\n");
}

TEST_F(DryRunTest, SaysWhatIsLeftOut) {
  // Temp is left out by name; Locked fails to list because the bridge returns an error for it, yet
  // the run still exits 0 and names it.
  bridge.addAlbum("A3", "Temp", {photo("X1", "scratch.jpg", "2024-05-01T10:00:00Z")});
  bridge.addAlbum("A4", "Locked", {});
  bridge.assetErrors["A4"] = Error{"permission denied"};
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run", "--exclude-album", "Temp"}), 0) << err.str();
  EXPECT_EQ(out.str(), "");
  for (const char* line :
       {"  1 video not included (--media all to include them)\n",
        "  1 sound not included (--media all to include them)\n", "  albums left out by --exclude-album: Temp\n",
        "  albums that could not be listed: Locked\n"}) {
    EXPECT_NE(err.str().find(line), std::string::npos) << line << "\n" << err.str();
  }

  // With --media all, V1 and S1 count as new, since the first run never backed them up, so total
  // is 2 and both not-included counters drop to 0; X1 stays out with its album.
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run", "--json", "--exclude-album", "Temp", "--media", "all"}),
            0)
      << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":2,\"new\":2,\"changed\":0,\"backed_up\":3,\"before_since\":0,"
            "\"videos_not_included\":0,\"sounds_not_included\":0,\"excluded_albums\":[\"Temp\"],"
            "\"unlisted_albums\":[\"Locked\"],"
            "\"assets\":[{\"id\":\"V1\",\"album\":\"Trips\",\"filename\":\"waves.mov\",\"state\":\"new\"},"
            "{\"id\":\"S1\",\"album\":\"Trips\",\"filename\":\"gulls.m4a\",\"state\":\"new\"}]}\n");
  EXPECT_EQ(testing::treeSnapshot(outDir()), before);
}

// export exports every selected asset again; its dry run says which of them
// the backup already holds.
TEST_F(DryRunTest, ExportListsEveryAssetWithItsState) {
  addThree();
  // T1 gets a later date, so the Trips album holds one changed asset (T1), one backed-up asset
  // (T2) and one new asset (T3, from addThree).
  bridge.assetsByAlbum["A1"][0].ModificationDate = "2024-04-10T10:00:00Z";
  EXPECT_EQ(run(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--dry-run"}), 0) << err.str();
  // Export lists every asset of the album, backed up or not, without the album column that
  // backup-all prints.
  EXPECT_EQ(out.str(), "T1\tbeach.jpg\nT2\tcliff.jpg\nT3\tdunes.jpg\n");
  EXPECT_NE(err.str().find("dry-run: 3 assets would be exported to " + outDir() +
                           " (1 new, 1 changed since their backup, 1 already backed up, exported again)\n"),
            std::string::npos)
      << err.str();

  EXPECT_EQ(run(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--dry-run", "--json"}), 0) << err.str();
  // Export's JSON assets carry no "album" field, and an unchanged asset has the state "backed_up"
  // instead of being left out.
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":3,\"new\":1,\"changed\":1,\"backed_up\":1,\"before_since\":0,"
            "\"videos_not_included\":1,\"sounds_not_included\":1,\"excluded_albums\":[],\"unlisted_albums\":[],"
            "\"assets\":[{\"id\":\"T1\",\"filename\":\"beach.jpg\",\"state\":\"changed\"},"
            "{\"id\":\"T2\",\"filename\":\"cliff.jpg\",\"state\":\"backed_up\"},"
            "{\"id\":\"T3\",\"filename\":\"dunes.jpg\",\"state\":\"new\"}]}\n");
  EXPECT_EQ(testing::treeSnapshot(outDir()), before);
}

// Without a manifest the real run skips nothing, so neither does the dry run.
TEST_F(DryRunTest, NoManifestCountsEverythingNew) {
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--dry-run", "--no-manifest"}), 0) << err.str();
  // Only the three photos appear, because the default media selection still leaves out the video
  // and the sound.
  EXPECT_EQ(out.str(), "T1\tTrips\tbeach.jpg\nT2\tTrips\tcliff.jpg\nH1\tHome\tgarden.jpg\n");
}

}  // namespace
}  // namespace keepframe
