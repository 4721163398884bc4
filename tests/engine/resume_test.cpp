// What a killed run leaves behind is taken up by the next one: files it
// placed but did not record are recorded instead of exported again, and its
// staging directories are removed.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <set>
#include <sstream>

#include "base/fs.h"
#include "engine/backup_all.h"
#include "maintenance/load_entries.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;

// A whole JPEG as far as its markers go.
const std::string kJpeg = std::string("\xFF\xD8", 2) + "preview" + std::string("\xFF\xD9", 2);

class ResumeTest : public ::testing::Test {
 protected:
  int backupAll(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--out", outDir()};
    args.insert(args.end(), extra.begin(), extra.end());
    out.str("");
    err.str("");
    return cmdBackupAll(args, out, err, bridge);
  }

  // Four assets or more are exported in parallel, in no fixed order.
  std::set<std::string> exportedIDs() const {
    std::set<std::string> ids;
    for (const ExportCall& call : bridge.exportCalls()) ids.insert(call.assetID);
    return ids;
  }

  manifest::EntryMap entries() const {
    auto loaded = loadManifestEntries(outDir(), "jsonl");
    EXPECT_TRUE(loaded) << loaded.error().message;
    return loaded ? loaded->entries() : manifest::EntryMap{};
  }

  std::string outDir() const { return dir / "out"; }

  testing::ScratchDir dir;
  FakeBridge bridge;
  std::ostringstream out, err;
};

TEST_F(ResumeTest, PreviewsPlacedButNotRecordedAreRecordedInsteadOfExportedAgain) {
  bridge.addAlbum("A1", "Trips",
                  {makeAsset("P0/L0/001", "a.JPG"), makeAsset("P1/L0/001", "b.JPG"), makeAsset("P2/L0/001", "c.JPG"),
                   makeAsset("P3/L0/001", "d.JPG")});
  // Previews are named as the bridge names them: index and identifier.
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    std::string id = call.assetID;
    std::replace(id.begin(), id.end(), '/', '_');
    const std::string name = fmt::format("{:04}_{}.jpg", call.index, id);
    if (auto written = fs::writeFile(call.outputDir + "/" + name, kJpeg, 0644); !written) return written.error();
    return ExportResult{name, static_cast<int64_t>(kJpeg.size()), "local", false, ""};
  };
  // A manifest that knows of nothing yet, as after a run killed early.
  dir.write("out/downloads.jsonl", "");
  // P0 was placed twice (two killed runs), P1 was cut short, P2 is empty;
  // a file of an asset the library does not have is not ours to take.
  dir.write("out/Trips/0007_P0_L0_001.jpg", kJpeg);
  dir.write("out/Trips/0002_P0_L0_001.jpg", kJpeg);
  dir.write("out/Trips/0001_P1_L0_001.jpg", std::string("\xFF\xD8", 2) + "cut");
  dir.write("out/Trips/0002_P2_L0_001.jpg", "");
  dir.write("out/Trips/0009_Q9_L0_001.jpg", kJpeg);
  // Staging left by the kill: in the staging root and beside a destination.
  dir.write("out/.keepframe-tmp/P3_L0_001-x1/0003_P3_L0_001.jpg", "partial");
  dir.write("out/Trips/.keepframe-tmp-P3_L0_001-x2/0003_P3_L0_001.jpg", "partial");

  ASSERT_EQ(backupAll({"--json"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":4,\"failed\":0,\"total\":4,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_EQ(exportedIDs(), (std::set<std::string>{"P1/L0/001", "P2/L0/001", "P3/L0/001"}));
  EXPECT_NE(err.str().find("✅ 0002_P0_L0_001.jpg - 11 B - found in place\n"), std::string::npos) << err.str();
  manifest::EntryMap recorded = entries();
  ASSERT_TRUE(recorded.contains("P0/L0/001"));
  EXPECT_EQ(recorded["P0/L0/001"].Path, "Trips/0002_P0_L0_001.jpg");
  EXPECT_EQ(recorded["P0/L0/001"].Size, 11);
  EXPECT_FALSE(dir.exists("out/Trips/0007_P0_L0_001.jpg"));
  EXPECT_TRUE(dir.exists("out/Trips/0009_Q9_L0_001.jpg"));
  EXPECT_FALSE(dir.exists("out/.keepframe-tmp/P3_L0_001-x1"));
  EXPECT_FALSE(dir.exists("out/Trips/.keepframe-tmp-P3_L0_001-x2"));
}

TEST_F(ResumeTest, OriginalsAreTakenUpOnlyWithTheResourcesNameAndSize) {
  auto original = [](const std::string& id, const std::string& name, int64_t size) {
    Asset a = makeAsset(id, name);
    a.Resources.push_back({"photo", name, "public.jpeg", true, size});
    return a;
  };
  bridge.addAlbum("A1", "Trips",
                  {original("O1", "IMG_1.JPG", 5), original("O2", "IMG_2.JPG", 5), original("O3", "IMG_3.JPG", 5),
                   original("O4", "IMG_4.JPG", 5)});
  dir.write("out/downloads.jsonl", "");
  dir.write("out/Trips/IMG_1.JPG", "12345");
  dir.write("out/Trips/0003_IMG_2.JPG", "12345");  // its plain name was taken when it was placed
  dir.write("out/Trips/IMG_3.JPG", "123456");      // not the resource's size: not this asset's
  dir.write("out/Albums/IMG_4.JPG", "12345");      // not in the asset's destination directory

  ASSERT_EQ(backupAll({"--originals"}), 0) << err.str();
  EXPECT_EQ(exportedIDs(), (std::set<std::string>{"O3", "O4"}));
  manifest::EntryMap recorded = entries();
  EXPECT_EQ(recorded["O1"].Path, "Trips/IMG_1.JPG");
  EXPECT_EQ(recorded["O2"].Path, "Trips/0003_IMG_2.JPG");
  EXPECT_EQ(recorded["O3"].Path, "Trips/IMG_3.JPG");
}

TEST_F(ResumeTest, FilesTheManifestRecordsAreNotTakenForAnotherAsset) {
  bridge.addAlbum("A1", "Trips", {makeAsset("P0", "a.JPG")});
  // A recorded file whose name carries P0's identifier belongs to the asset
  // the manifest says; P0 still gets exported.
  dir.write("out/Trips/0000_P0.jpg", kJpeg);
  dir.write("out/downloads.jsonl",
            "{\"id\":\"Z9\",\"filename\":\"0000_P0.jpg\",\"path\":\"Trips/0000_P0.jpg\",\"size\":11,"
            "\"cloud\":\"local\",\"exported\":1}\n");
  ASSERT_EQ(backupAll(), 0) << err.str();
  EXPECT_EQ(exportedIDs(), (std::set<std::string>{"P0"}));
  EXPECT_EQ(entries()["Z9"].Path, "Trips/0000_P0.jpg");
  EXPECT_EQ(entries()["P0"].Path, "Trips/a.jpg");
}

}  // namespace
}  // namespace keepframe
