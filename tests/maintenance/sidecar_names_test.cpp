// verify and cleanup find each asset's sidecars by the names the writer
// gives them: files of one stem, and names near the file system's limit.
#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "base/fs.h"
#include "maintenance/cleanup.h"
#include "maintenance/verify.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/xmp.h"
#include "support/faulty_file_system.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;

const std::string k251(251, 'a');

class SidecarNamesMaintenanceTest : public ::testing::Test {
 protected:
  // A media file of five bytes and the sidecars of `id` under the given
  // names.
  manifest::Entry file(const std::string& id, const std::string& path, const std::vector<std::string>& sidecars) {
    backup.dir.write(path, "hello");
    xmpSidecarData d;
    d.AssetID = id;
    d.ExportedFilename = path.substr(path.rfind('/') + 1);
    d.KeepframeVersion = "0.10.0";
    for (const std::string& sidecar : sidecars) {
      backup.dir.write(sidecar, sidecar.ends_with(".xmp") ? renderXMP(d) : renderJSONSidecar(d));
    }
    return makeEntry(id, path, 5);
  }

  BackupFixture backup;
};

TEST_F(SidecarNamesMaintenanceTest, VerifyChecksTheSidecarEachAssetWasGiven) {
  backup.record({
      file("A1", "Trips/IMG_1.jpg", {"Trips/IMG_1.xmp"}),
      file("A2", "Trips/IMG_1.png", {"Trips/IMG_1.png.xmp"}),
      file("A3", "Trips/" + k251 + ".jpg", {"Trips/" + k251 + ".xmp"}),
      file("A4", "Trips/" + k251 + ".png", {"Trips/" + std::string(242, 'a') + "~264c0fe8.xmp"}),
  });
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar", "--strict"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "verified\t4\n");
}

// A backup written before same-stem files got names of their own: the
// sidecar of the file exported last describes it, the other one's is
// reported as the Part describes.
TEST_F(SidecarNamesMaintenanceTest, VerifyReportsASidecarThatAnotherAssetOverwrote) {
  backup.record({file("A1", "Trips/IMG_1.jpg", {}), file("A2", "Trips/IMG_1.png", {"Trips/IMG_1.xmp"})});
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "A1\tTrips/IMG_1.xmp\tsidecar-asset-mismatch\n");
}

TEST_F(SidecarNamesMaintenanceTest, CleanupKeepsEveryNameASidecarCanHave) {
  backup.record({
      file("A1", "Trips/IMG_1.jpg", {"Trips/IMG_1.xmp", "Trips/IMG_1.json"}),
      file("A2", "Trips/IMG_1.png", {"Trips/IMG_1.png.xmp", "Trips/IMG_1.png.json"}),
      file("A3", "Trips/" + k251 + ".jpg",
           {"Trips/" + k251 + ".xmp", "Trips/" + std::string(241, 'a') + "~e621c70c.json"}),
  });
  backup.dir.write("Trips/IMG_1.gif.xmp", "orphan");  // no entry's file
  auto run = runCommand(cmdCleanup, {"--out", backup.path(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Trips/IMG_1.gif.xmp\torphan\nwould remove\t1\nskipped\t0\nnot ours\t0\n");
}

}  // namespace
}  // namespace keepframe
