// What a killed run leaves behind is taken up by the next one: files its
// placement note names, still as it placed them, are recorded instead of
// exported again, and its staging directories are removed. Nothing else in
// a destination is taken for the backup's own, nor replaced.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "base/fs.h"
#include "engine/backup_all.h"
#include "engine/noted_placements.h"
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

  void notePlaced(const std::string& id, const std::string& relPath, bool extra = false) {
    testing::notePlaced(outDir(), id, relPath, extra);
  }

  // Puts `content` in the place of the file at `relPath`, dated as a copy
  // that keeps its source's time (cp -p) would be.
  void replaceFile(const std::string& relPath, const std::string& content) {
    dir.write("out/" + relPath, content);
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / ("out/" + relPath)).c_str(), times, 0), 0);
  }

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
  // P0 was placed twice (two killed runs), P1 was cut short and P2 emptied
  // since they were placed; a file of an asset the library does not have is
  // not ours to take.
  dir.write("out/Trips/0007_P0_L0_001.jpg", kJpeg);
  dir.write("out/Trips/0002_P0_L0_001.jpg", kJpeg);
  dir.write("out/Trips/0001_P1_L0_001.jpg", kJpeg);
  dir.write("out/Trips/0002_P2_L0_001.jpg", kJpeg);
  dir.write("out/Trips/0009_Q9_L0_001.jpg", kJpeg);
  notePlaced("P0/L0/001", "Trips/0007_P0_L0_001.jpg");
  notePlaced("P0/L0/001", "Trips/0002_P0_L0_001.jpg");
  notePlaced("P1/L0/001", "Trips/0001_P1_L0_001.jpg");
  notePlaced("P2/L0/001", "Trips/0002_P2_L0_001.jpg");
  ASSERT_NO_FATAL_FAILURE(replaceFile("Trips/0001_P1_L0_001.jpg", std::string("\xFF\xD8", 2) + "cut"));
  ASSERT_NO_FATAL_FAILURE(replaceFile("Trips/0002_P2_L0_001.jpg", ""));
  // Staging left by the kill: in the staging root and beside a destination.
  dir.write("out/.keepframe-tmp/P3_L0_001-x1/0003_P3_L0_001.jpg", "partial");
  dir.write("out/Trips/.keepframe-tmp-P3_L0_001-x2/0003_P3_L0_001.jpg", "partial");

  ASSERT_EQ(backupAll({"--json"}), 0) << err.str();
  // P1 and P2 are exported again at the same positions; the files no longer
  // as placed are left alone beside them.
  EXPECT_EQ(out.str(),
            "{\"exported\":4,\"failed\":0,\"total\":4,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0,\"foreign_files_left\":2}\n");
  EXPECT_EQ(exportedIDs(), (std::set<std::string>{"P1/L0/001", "P2/L0/001", "P3/L0/001"}));
  EXPECT_EQ(dir.read("out/Trips/0001_P1_L0_001.jpg"), std::string("\xFF\xD8", 2) + "cut");
  EXPECT_EQ(dir.read("out/Trips/0002_P2_L0_001.jpg"), "");
  EXPECT_EQ(entries()["P1/L0/001"].Path, "Trips/0001_0001_P1_L0_001.jpg");
  EXPECT_EQ(entries()["P2/L0/001"].Path, "Trips/0002_0002_P2_L0_001.jpg");
  EXPECT_NE(err.str().find("✅ 0002_P0_L0_001.jpg - 11 B - found in place\n"), std::string::npos) << err.str();
  manifest::EntryMap recorded = entries();
  ASSERT_TRUE(recorded.contains("P0/L0/001"));
  EXPECT_EQ(recorded["P0/L0/001"].Path, "Trips/0002_P0_L0_001.jpg");
  EXPECT_EQ(recorded["P0/L0/001"].Size, 11);
  EXPECT_FALSE(dir.exists("out/Trips/0007_P0_L0_001.jpg"));
  EXPECT_TRUE(dir.exists("out/Trips/0009_Q9_L0_001.jpg"));
  EXPECT_FALSE(dir.exists("out/.keepframe-tmp/P3_L0_001-x1"));
  EXPECT_FALSE(dir.exists("out/Trips/.keepframe-tmp-P3_L0_001-x2"));
  // Every noted file is recorded now: the note is gone.
  EXPECT_FALSE(dir.exists("out/.keepframe/placed.jsonl"));
}

TEST_F(ResumeTest, OriginalsAreTakenUpOnlyWhenNotedWithTheResourcesNameAndSize) {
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
  notePlaced("O1", "Trips/IMG_1.JPG");
  notePlaced("O2", "Trips/0003_IMG_2.JPG");
  notePlaced("O3", "Trips/IMG_3.JPG");
  notePlaced("O4", "Albums/IMG_4.JPG");

  ASSERT_EQ(backupAll({"--originals"}), 0) << err.str();
  EXPECT_EQ(exportedIDs(), (std::set<std::string>{"O3", "O4"}));
  manifest::EntryMap recorded = entries();
  EXPECT_EQ(recorded["O1"].Path, "Trips/IMG_1.JPG");
  EXPECT_EQ(recorded["O2"].Path, "Trips/0003_IMG_2.JPG");
  EXPECT_EQ(recorded["O3"].Path, "Trips/0002_IMG_3.JPG");
  EXPECT_EQ(dir.read("out/Trips/IMG_3.JPG"), "123456");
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

// Cameras reuse names and RAW files of one camera share one size: a file of
// the original's name and size is the backup's own only when the note says a
// run placed it and it is still as placed, or when it holds the original's
// very bytes. Anything else is left as it was and the original goes beside
// it.
struct FoundFileCase {
  std::string name;
  bool noted;                  // the note names it for the asset
  std::string replacedWith;    // put in its place since; "" when not
  std::string want;            // bytes at IMG_0001.CR2 afterwards
  bool exported;               // the library was asked for the original
  std::string recordedPath;
  int64_t foreignLeft;
};

class FoundFileTest : public ResumeTest, public ::testing::WithParamInterface<FoundFileCase> {};

// What the library holds and what its export writes: 13 bytes.
const std::string kRaw = "raw of camera";
const std::string kOtherRaw = "raw of friend";

TEST_P(FoundFileTest, IsTakenUpOnlyWhenProvedTheBackupsOwn) {
  const FoundFileCase& c = GetParam();
  Asset a = makeAsset("R1", "IMG_0001.CR2");
  a.Resources.push_back({"photo", "IMG_0001.CR2", "com.canon.cr2-raw-image", true, 13});
  bridge.addAlbum("A1", "Trips", {a});
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    if (auto written = fs::writeFile(call.outputDir + "/IMG_0001.CR2", kRaw, 0644); !written) return written.error();
    return ExportResult{"IMG_0001.CR2", 13, "local", false, ""};
  };
  dir.write("out/downloads.jsonl", "");
  dir.write("out/Trips/IMG_0001.CR2", c.noted ? kRaw : kOtherRaw);
  if (c.noted) notePlaced("R1", "Trips/IMG_0001.CR2");
  if (!c.replacedWith.empty()) {
    ASSERT_NO_FATAL_FAILURE(replaceFile("Trips/IMG_0001.CR2", c.replacedWith));
  }

  ASSERT_EQ(backupAll({"--originals", "--json", "--checksum", "sha256"}), 0) << err.str();
  EXPECT_EQ(dir.read("out/Trips/IMG_0001.CR2"), c.want);
  EXPECT_EQ(bridge.exportCalls().size(), c.exported ? 1u : 0u);
  manifest::EntryMap recorded = entries();
  ASSERT_TRUE(recorded.contains("R1"));
  EXPECT_EQ(recorded["R1"].Path, c.recordedPath);
  // The checksum recorded is the library's photo's, wherever it went.
  EXPECT_EQ(recorded["R1"].Checksum, "94e13018ccf9849ddecb797a9b17e71eab0dfb84a7e24f6c9b01310c97013cb0");
  EXPECT_EQ(dir.read("out/" + c.recordedPath), kRaw);
  const std::string left = c.foreignLeft > 0 ? fmt::format(",\"foreign_files_left\":{}", c.foreignLeft) : "";
  EXPECT_EQ(out.str(),
            "{\"exported\":1,\"failed\":0,\"total\":1,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0" + left + "}\n");
  const bool told = err.str().find("  1 file already there under a photo's name is not the backup's own: left as it "
                                   "was, the photo placed beside it\n") != std::string::npos;
  EXPECT_EQ(told, c.foreignLeft > 0) << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoundFileTest,
    ::testing::Values(
        FoundFileCase{"PlacedByAKilledRunAndNoted", true, "", kRaw, false, "Trips/IMG_0001.CR2", 0},
        FoundFileCase{"ForeignOfTheSameNameAndSize", false, "", kOtherRaw, true, "Trips/0000_IMG_0001.CR2", 1},
        FoundFileCase{"NotedButReplacedByAnotherOfTheSameSize", true, kOtherRaw, kOtherRaw, true,
                      "Trips/0000_IMG_0001.CR2", 1},
        FoundFileCase{"NotedButReplacedByTheSameBytes", true, kRaw, kRaw, true, "Trips/IMG_0001.CR2", 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace keepframe
