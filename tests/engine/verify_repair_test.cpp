// verify --repair: what it refuses before it writes anything, and what it
// says of a damaged asset the library no longer holds.
#include "engine/verify_repair.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "base/backup_lock.h"
#include "base/fs.h"
#include "engine/backup_all.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"
#include "support/faulty_file_system.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

// Each test starts from a real backup-all made through the fake bridge, in which verify finds
// exactly one missing preview.
class VerifyRepairTest : public ::testing::Test {
 protected:
  // A backup of two photos, one of them since lost from it.
  void SetUp() override {
    bridge.addAlbum("A1", "Trips", {makeAsset("P0", "P_0.JPG"), makeAsset("P1", "P_1.JPG")});
    std::ostringstream out, err;
    // ASSERT aborts the test here. Every later expectation compares against this backup, so it
    // must have been made cleanly.
    ASSERT_EQ(cmdBackupAll({"--out", outDir}, out, err, bridge), 0) << err.str();
    // The export is stored as lowercase .jpg although the asset is named P_1.JPG, so this path is
    // the exported one.
    ASSERT_TRUE(fs::removeFile(outDir + "/Trips/P_1.jpg"));
  }

  testing::ScratchDir dir;
  FakeBridge bridge;
  // Declared after dir, so dir is constructed first; members initialise in declaration order, and
  // moving this line above dir would read an unbuilt directory.
  const std::string outDir = dir / "out";
};

// Every case must exit 1, print verify's findings, and leave both the tree and the bridge's export
// calls untouched.
TEST_F(VerifyRepairTest, RefusesWhatItCouldNotRecordOrMendAndChangesNothing) {
  const std::string refusedOption =
      "error: --repair records what it exports: it takes no --no-manifest, --dry-run or --metadata-only\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string findings;  // verify's, printed before the refusal
    int exitCode;
    std::string lastWords;
  };
  const std::string missing = "P1\tTrips/P_1.jpg\tmissing\n";
  // In the sidecars case, --sidecar xmp makes verify also report P0's missing sidecar, while P1 is
  // reported only as a missing file.
  const Case cases[] = {
      {"a dry run", {"--out", outDir, "--repair", "--dry-run"}, missing, 1, refusedOption},
      {"no manifest", {"--out", outDir, "--repair", "--no-manifest"}, missing, 1, refusedOption},
      {"sidecars only", {"--out", outDir, "--repair", "--metadata-only", "--sidecar", "xmp"},
       "P0\tTrips/P_0.xmp\tsidecar-missing\n" + missing, 1, refusedOption},
      {"a backup in use", {"--out", outDir, "--repair"}, missing, 1,
       "error: " + outDir + " is in use by another keepframe run (pid " + std::to_string(::getpid()) + ")\n"},
  };
  // Taken after SetUp's backup, so only calls made by the repair runs count.
  const size_t exportsBefore = bridge.exportCalls().size();
  // Held across every case. The first three cases still end with the option refusal, so options
  // are refused before the lock is tried. The last case names this process's own pid.
  auto held = lockBackup(testing::realFs(), outDir);
  ASSERT_TRUE(held) << held.error().message;
  // Taken while the lock is held, so the lock's file is already part of the snapshot.
  const auto before = testing::treeSnapshot(outDir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(cmdVerifyRepair(c.args, out, err, bridge), c.exitCode) << err.str();
    EXPECT_EQ(out.str(), c.findings);
    // ends_with, because other lines may come before the final refusal.
    EXPECT_TRUE(err.str().ends_with(c.lastWords)) << err.str();
    EXPECT_EQ(testing::treeSnapshot(outDir), before);
  }
  EXPECT_EQ(bridge.exportCalls().size(), exportsBefore);
}

TEST_F(VerifyRepairTest, AManifestThatLostEntriesIsSalvagedFirst) {
  auto manifest = fs::readFile(outDir + "/downloads.jsonl");
  ASSERT_TRUE(manifest);
  // Appends a cut-off line, so the manifest holds one unreadable entry beside the readable ones.
  ASSERT_TRUE(fs::writeFile(outDir + "/downloads.jsonl", *manifest + "{\"id\":\"P9\",\"fil\n", 0644));
  const auto before = testing::treeSnapshot(outDir);
  std::ostringstream out, err;
  EXPECT_EQ(cmdVerifyRepair({"--out", outDir, "--repair"}, out, err, bridge), 2);
  EXPECT_TRUE(err.str().ends_with(
      "error: nothing repaired: the manifest must be salvaged first (keepframe manifest repair)\n"))
      << err.str();
  // Refusing on the damaged manifest must also leave the tree unchanged.
  EXPECT_EQ(testing::treeSnapshot(outDir), before);
}

TEST_F(VerifyRepairTest, ADamagedAssetTheLibraryNoLongerShowsIsNotMended) {
  // A1 now lists only P0, so P1's missing file has no asset to export it from again.
  bridge.assetsByAlbum["A1"] = {makeAsset("P0", "P_0.JPG")};
  std::ostringstream out, err;
  EXPECT_EQ(cmdVerifyRepair({"--out", outDir, "--repair"}, out, err, bridge), 2);
  EXPECT_NE(err.str().find("\nrepaired 0 of 1 damaged assets\n"), std::string::npos) << err.str();
  EXPECT_TRUE(err.str().ends_with("error: 1 damaged assets could not be exported again\n")) << err.str();
  // Nothing under P1's path was recreated.
  EXPECT_FALSE(fs::statFile(outDir + "/Trips/P_1.jpg"));
}

}  // namespace
}  // namespace keepframe
