// Sidecar names of files that share a stem, and of names near the file
// system's limit.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "sidecar/inspect.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/metadata_only.h"
#include "sidecar/sidecar_paths.h"
#include "sidecar/sidecar_writer.h"
#include "sidecar/xmp.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

// With ".jpg" this gives a 255-byte name. Adding ".xmp" after the stem still fits in 255 bytes,
// but ".json" needs 256.
const std::string k251(251, 'a');

// The plain name replaces the last element's extension; the whole name appends the kind's
// extension to the full name. "a.b/clip" has no extension, so both names match, and ".photo"
// counts entirely as an extension. A name that would pass 255 bytes is cut and gets "~", an
// eight-character tag and the extension: 242+1+8+4 is 255 for XMP, and 241+1+8+5 is 255 for JSON.
TEST(SidecarNames, PlainAndWholeNameWithinTheNameLimit) {
  struct Case {
    std::string file;
    SidecarKind kind;
    std::string plain;
    std::string wholeName;
  };
  const Case cases[] = {
      {"Trips/IMG_1.png", SidecarKind::xmp, "Trips/IMG_1.xmp", "Trips/IMG_1.png.xmp"},
      {"Trips/IMG_1.png", SidecarKind::json, "Trips/IMG_1.json", "Trips/IMG_1.png.json"},
      {"a.b/clip", SidecarKind::xmp, "a.b/clip.xmp", "a.b/clip.xmp"},
      {"dir/.photo", SidecarKind::json, "dir/.json", "dir/.photo.json"},
      // A 255-byte name: the sidecar names that would pass the limit are
      // shortened, keeping their extension.
      {"T/" + k251 + ".jpg", SidecarKind::xmp, "T/" + k251 + ".xmp",
       "T/" + std::string(242, 'a') + "~652263cf.xmp"},
      {"T/" + k251 + ".jpg", SidecarKind::json, "T/" + std::string(241, 'a') + "~e621c70c.json",
       "T/" + std::string(241, 'a') + "~b1a5c2e6.json"},
  };
  for (const Case& c : cases) {
    SidecarNames names = sidecarNames(c.file, c.kind);
    EXPECT_EQ(names.plain, c.plain) << c.file;
    EXPECT_EQ(names.wholeName, c.wholeName) << c.file;
  }
  // jsonSidecarPath yields the same shortened name as the plain JSON name.
  EXPECT_EQ(jsonSidecarPath("T/" + k251 + ".jpg"), "T/" + std::string(241, 'a') + "~e621c70c.json");
}

// Each helper renders a record that holds only the asset ID, which is what findSidecar reads to
// tell whose sidecar a file is.
class SameStemTest : public ::testing::Test {
 protected:
  std::string xmpOf(const std::string& id) {
    xmpSidecarData d;
    d.AssetID = id;
    return renderXMP(d);
  }
  std::string jsonOf(const std::string& id) {
    xmpSidecarData d;
    d.AssetID = id;
    return renderJSONSidecar(d);
  }

  testing::ScratchDir dir;
};

// What a reader finds and where a writer writes, for asset B's file
// IMG_1.png, by what the directory already holds.
TEST_F(SameStemTest, FindAndTargetByWhatTheDirectoryHolds) {
  // `files` is the directory before the call, `found` is what findSidecar returns, `target` is
  // where sidecarTarget writes, and `assetFiles` are further files of asset B.
  struct Case {
    const char* why;
    SidecarKind kind;
    std::map<std::string, std::string> files;  // name -> content
    const char* found;
    const char* target;
    std::vector<std::string> assetFiles = {};  // names of the asset's further files
  };
  // The file IMG_1.png always belongs to b. Sidecars rendered for a belong to another asset.
  const std::string a = "A/L0/001", b = "B/L0/001";
  // A plain name that is free or holds b's own sidecar stays the target. If the name holds another
  // asset's sidecar or foreign content, the target becomes the whole name, while find still
  // reports the plain name until a whole-name file exists. An asset file named IMG_1.xmp reserves
  // the plain XMP name even if it differs only in letter case or is not on disk yet. Names like
  // IMG_1.xmp.aae do not reserve it, and an own .xmp does not affect the JSON name.
  const Case cases[] = {
      {"nothing yet", SidecarKind::xmp, {}, "IMG_1.xmp", "IMG_1.xmp"},
      {"its own plain one", SidecarKind::xmp, {{"IMG_1.xmp", xmpOf(b)}}, "IMG_1.xmp", "IMG_1.xmp"},
      {"another asset's plain one", SidecarKind::xmp, {{"IMG_1.xmp", xmpOf(a)}}, "IMG_1.xmp", "IMG_1.png.xmp"},
      {"another's plain one, its own whole-name one", SidecarKind::xmp,
       {{"IMG_1.xmp", xmpOf(a)}, {"IMG_1.png.xmp", xmpOf(b)}}, "IMG_1.png.xmp", "IMG_1.png.xmp"},
      {"only the whole-name one", SidecarKind::xmp, {{"IMG_1.png.xmp", xmpOf(b)}}, "IMG_1.png.xmp",
       "IMG_1.png.xmp"},
      {"a file that is no sidecar of ours", SidecarKind::xmp, {{"IMG_1.xmp", "<x:xmpmeta/>"}}, "IMG_1.xmp",
       "IMG_1.png.xmp"},
      {"json: its own", SidecarKind::json, {{"IMG_1.json", jsonOf(b)}}, "IMG_1.json", "IMG_1.json"},
      {"json: another asset's", SidecarKind::json, {{"IMG_1.json", jsonOf(a)}}, "IMG_1.json", "IMG_1.png.json"},
      {"json: an XMP text naming it is not its JSON sidecar", SidecarKind::json, {{"IMG_1.json", xmpOf(b)}},
       "IMG_1.json", "IMG_1.png.json"},
      {"its own .xmp resource holds the plain name", SidecarKind::xmp, {{"IMG_1.xmp", "<x:xmpmeta/>"}},
       "IMG_1.png.xmp", "IMG_1.png.xmp", {"IMG_1.MOV", "IMG_1.xmp"}},
      {"its own .xmp resource, though it reads as its sidecar", SidecarKind::xmp, {{"IMG_1.xmp", xmpOf(b)}},
       "IMG_1.png.xmp", "IMG_1.png.xmp", {"IMG_1.xmp"}},
      {"its own resource not yet placed, in other letter case", SidecarKind::xmp, {}, "IMG_1.png.xmp",
       "IMG_1.png.xmp", {"IMG_1.XMP"}},
      {"its own resources of other names", SidecarKind::xmp, {}, "IMG_1.xmp", "IMG_1.xmp", {"IMG_1.MOV", "IMG_1.xmp.aae"}},
      {"json: an own .xmp leaves the JSON name alone", SidecarKind::json, {}, "IMG_1.json", "IMG_1.json",
       {"IMG_1.xmp"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory so files from one case cannot change the next.
    testing::ScratchDir scratch;
    for (const auto& [name, content] : c.files) scratch.write(name, content);
    const std::string file = scratch / "IMG_1.png";
    AssetFiles assetFiles;
    for (const std::string& name : c.assetFiles) assetFiles.push_back(scratch / name);
    EXPECT_EQ(findSidecar(file, b, c.kind, assetFiles), scratch / c.found) << c.why;
    EXPECT_EQ(sidecarTarget(file, b, c.kind, assetFiles), scratch / c.target) << c.why;
  }
}

// IMG_1.jpg and IMG_1.png of one album: each keeps its own metadata, in
// whichever order they are written and however often.
TEST_F(SameStemTest, EachAssetOfOneStemKeepsItsOwnSidecars) {
  FakeBridge bridge;
  SidecarOptions opts;
  opts.xmp = true;
  opts.json = true;
  Asset jpg = makeAsset("A/L0/001", "IMG_1.jpg");
  Asset png = makeAsset("B/L0/001", "IMG_1.png");
  // Both assets go to the same Trips directory with the stem IMG_1, with XMP and JSON enabled.
  auto write = [&](const Asset& asset) {
    ExportResult result;
    result.Filename = asset.Filename;
    result.Size = 5;
    return writeSidecarIfNeeded(result, pendingAsset{asset, dir.path(), dir / "Trips", "Trips"},
                                SidecarRun{testing::realFs(), opts, true, &bridge, nullptr});
  };
  // The jpg is written first and takes the plain names, and the png falls back to whole names. The
  // second round checks that each asset finds and rewrites its own sidecars without moving them.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(write(jpg));
    ASSERT_TRUE(write(png));
    EXPECT_EQ(inspectXMP(dir.read("Trips/IMG_1.xmp"))["exportedFilename"], "IMG_1.jpg") << round;
    EXPECT_EQ(inspectXMP(dir.read("Trips/IMG_1.png.xmp"))["exportedFilename"], "IMG_1.png") << round;
    EXPECT_NE(dir.read("Trips/IMG_1.json").find("\"ExportedFilename\": \"IMG_1.jpg\""), std::string::npos);
    EXPECT_NE(dir.read("Trips/IMG_1.png.json").find("\"ExportedFilename\": \"IMG_1.png\""), std::string::npos);
  }
  // The jpg never moved to whole names in either round.
  EXPECT_FALSE(dir.exists("Trips/IMG_1.jpg.xmp"));
  EXPECT_FALSE(dir.exists("Trips/IMG_1.jpg.json"));
}

// The metadata refresh writes each asset's sidecars under the names the
// export gave them.
TEST_F(SameStemTest, MetadataRefreshFindsEachAssetsSidecar) {
  // The png's sidecar already holds the plain name. B finds and rewrites it, while A sees the name
  // taken by B and writes IMG_1.jpg.xmp, so both count as written.
  FakeBridge bridge;
  SidecarOptions opts;
  opts.xmp = true;
  dir.write("Trips/IMG_1.jpg", "jpeg!");
  dir.write("Trips/IMG_1.png", "png!");
  dir.write("Trips/IMG_1.xmp", xmpOf("B/L0/001"));  // the png went first
  manifest::EntryMap entries;
  // The sizes 5 and 4 match the bytes of "jpeg!" and "png!".
  entries["A/L0/001"] = manifest::NewEntry("A/L0/001", "IMG_1.jpg", "Trips/IMG_1.jpg", 5, "local");
  entries["B/L0/001"] = manifest::NewEntry("B/L0/001", "IMG_1.png", "Trips/IMG_1.png", 4, "local");
  std::vector<pendingAsset> pending = {{makeAsset("A/L0/001", "IMG_1.jpg"), dir.path(), dir / "Trips", "Trips"},
                                       {makeAsset("B/L0/001", "IMG_1.png"), dir.path(), dir / "Trips", "Trips"}};
  MetadataOnlyCounts counts =
      metadataOnlyPending(pending, entries, SidecarRun{testing::realFs(), opts, false, &bridge});
  EXPECT_EQ(counts.written, 2);
  EXPECT_EQ(counts.failed, 0);
  EXPECT_EQ(inspectXMP(dir.read("Trips/IMG_1.xmp"))["exportedFilename"], "IMG_1.png");
  EXPECT_EQ(inspectXMP(dir.read("Trips/IMG_1.jpg.xmp"))["exportedFilename"], "IMG_1.jpg");
}

// A 255-byte file name, whose JSON sidecar name would be 256 bytes.
TEST_F(SameStemTest, SidecarsOfTheLongestNamesAreWritten) {
  // The XMP sidecar keeps the plain 255-byte name. The JSON sidecar gets the shortened name that
  // sidecarNames computes.
  FakeBridge bridge;
  SidecarOptions opts;
  opts.xmp = true;
  opts.json = true;
  ExportResult result;
  result.Filename = k251 + ".jpg";
  result.Size = 5;
  auto written =
      writeSidecarIfNeeded(result, pendingAsset{makeAsset("A/L0/001", result.Filename), dir.path(), dir / "T", "T"},
                           SidecarRun{testing::realFs(), opts, true, &bridge, nullptr});
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_TRUE(dir.exists("T/" + k251 + ".xmp"));
  EXPECT_TRUE(dir.exists("T/" + std::string(241, 'a') + "~e621c70c.json"));
}

}  // namespace
}  // namespace keepframe
