// --verify on a run that had nothing to export: a backup that fails
// verification is a partial failure (exit 2), not "all exports failed".
#include <gtest/gtest.h>

#include <sstream>

#include "base/fs.h"
#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

TEST(VerifyAfterExport, NothingToExportAndAMissingFileExitsTwoWithTheVerifyLines) {
  testing::ScratchDir dir;
  FakeBridge bridge;
  Asset clip = makeAsset("V0", "clip.MOV");
  clip.MediaType = "video";
  bridge.addAlbum("A1", "Trips", {makeAsset("P0", "P_0.JPG"), makeAsset("P1", "P_1.JPG")});
  bridge.addAlbum("A2", "Clips", {clip});
  const std::string outDir = dir / "out";
  std::ostringstream out, err;
  ASSERT_EQ(cmdBackupAll({"--out", outDir}, out, err, bridge), 0) << err.str();
  ASSERT_TRUE(fs::removeFile(outDir + "/Trips/P_1.jpg"));

  struct Case {
    const char* name;
    int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);
    std::vector<std::string> args;
    std::string summary;
  };
  const Case cases[] = {
      {"backup-all",
       cmdBackupAll,
       {"--out", outDir, "--verify"},
       "\nexported 0 preview files across 2 albums to " + outDir + "\n"},
      // Videos are left out: the album has nothing to export.
      {"export",
       cmdExport,
       {"--album-id", "Clips", "--out", outDir, "--verify"},
       "\nexported 0 photos to " + outDir + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    err.str("");
    EXPECT_EQ(c.command(c.args, out, err, bridge), 2) << err.str();
    EXPECT_EQ(out.str(), "P1\tTrips/P_1.jpg\tmissing\n");
    EXPECT_EQ(err.str().find("all exports failed"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.summary), std::string::npos) << err.str();

    // With --json standard output holds the summary alone; the findings go
    // with the other remarks.
    std::vector<std::string> json = c.args;
    json.push_back("--json");
    out.str("");
    err.str("");
    EXPECT_EQ(c.command(json, out, err, bridge), 2) << err.str();
    EXPECT_EQ(out.str(),
              "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,"
              "\"videos_not_included\":1,\"sounds_not_included\":0}\n");
    EXPECT_NE(err.str().find("P1\tTrips/P_1.jpg\tmissing\n"), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace keepframe
