/*
 * Checks the metadata-only refresh, which rewrites an asset's sidecar from a file already in the
 * backup and that file's manifest entry instead of from a new export. The fixture turns on XMP.
 * runOf bundles the real file system, those options, the originals flag, the fake bridge, no
 * geocode cache and a clock that reads the fixture's `now`. Single refreshes call
 * writeMetadataOnlySidecar and check the sidecar's attributes or its error. Batches go through
 * metadataOnlyPending or metadataOnlyAssets and compare the written and failed counts with the
 * files on disk.
 */
#include "sidecar/metadata_only.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "sidecar/inspect.h"
#include "sidecar/xmp.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

// Size is fixed at 999, so a sidecar that reports 5 for a five-byte file shows the size was
// measured on disk and not copied from the entry.
manifest::Entry entry(const std::string& id, const std::string& filename, const std::string& path,
                      const std::string& cloud = "local") {
  manifest::Entry e;
  e.ID = id;
  e.Filename = filename;
  e.Path = path;
  e.Size = 999;
  e.Cloud = cloud;
  return e;
}

class MetadataOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override { opts.xmp = true; }

  // The options in `opts`, the fixture's bridge and clock.
  SidecarRun runOf(bool originals) {
    // The clock lambda captures the fixture, so raising `now` between two runOf calls changes the
    // time the next run stamps. The null cache pointer leaves the run to find the geocode cache
    // under the root by itself.
    return {testing::realFs(), opts, originals, &bridge, nullptr, [this] { return now; }};
  }

  pendingAsset pending(const std::string& id, const std::string& filename) {
    // The backup root and the album directory are both the scratch directory. The filename given
    // here is the asset's original name, and the tests make it differ from the entry's so that the
    // entry's name visibly wins.
    return pendingAsset{makeAsset(id, filename), dir.path(), dir.path(), "Trips"};
  }

  int64_t now = 1719828000;
  testing::ScratchDir dir;
  FakeBridge bridge;
  SidecarOptions opts;
};

// The entry says where the file lies, so albumPath is that file's directory under the root rather
// than the pending asset's album directory. Cloud comes from the entry, and exportMode comes from
// the originals flag passed to runOf.
TEST_F(MetadataOnlyTest, RefreshesFromTheFileOnDiskAndTheEntry) {
  dir.write("Trips/2024/IMG_1.jpg", "12345");
  auto written = writeMetadataOnlySidecar(entry("A1", "IMG_1.jpg", "Trips/2024/IMG_1.jpg", "icloud"), pending("A1", "IMG_1.HEIC"), runOf(true));
  ASSERT_TRUE(written) << written.error().message;
  auto attrs = inspectXMP(dir.read("Trips/2024/IMG_1.xmp"));
  EXPECT_EQ(attrs["assetID"], "A1");
  EXPECT_EQ(attrs["exportedFilename"], "IMG_1.jpg");
  EXPECT_EQ(attrs["manifestPath"], "Trips/2024/IMG_1.jpg");
  EXPECT_EQ(attrs["albumPath"], dir / "Trips/2024");
  EXPECT_EQ(attrs["size"], "5");
  EXPECT_EQ(attrs["cloud"], "icloud");
  EXPECT_EQ(attrs["exportMode"], "original");
}

// With an empty Path, the entry's Filename is taken relative to the root, so the sidecar lands
// beside IMG_1.jpg.
TEST_F(MetadataOnlyTest, EntryWithoutPathUsesItsFilename) {
  dir.write("IMG_1.jpg", "12345");
  ASSERT_TRUE(writeMetadataOnlySidecar(entry("A1", "IMG_1.jpg", ""), pending("A1", "IMG_1.HEIC"), runOf(false)));
  EXPECT_TRUE(dir.exists("IMG_1.xmp"));
}

struct TargetCase {
  std::string name;
  manifest::Entry entry;
  std::string message;
};

class MetadataTargetTest : public MetadataOnlyTest, public ::testing::WithParamInterface<TargetCase> {};

// An empty file and a real one under Trips both exist, so each case fails for its own reason. No
// sidecar may appear for a refused target.
TEST_P(MetadataTargetTest, FailsWithoutWriting) {
  dir.write("empty.jpg", "");
  dir.write("Trips/IMG_1.jpg", "12345");
  auto written = writeMetadataOnlySidecar(GetParam().entry, pending("A1", "IMG_1.HEIC"), runOf(false));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, GetParam().message);
  EXPECT_FALSE(dir.exists("empty.xmp"));
  EXPECT_FALSE(dir.exists("missing.xmp"));
}

// Each message quotes the path as the entry recorded it. Trips/.. resolves to the backup root
// itself and is refused just like ../x.jpg, which climbs above the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataTargetTest,
    ::testing::Values(TargetCase{"NoPath", entry("A1", "", ""), "manifest entry has no path"},
                      TargetCase{"Missing", entry("A1", "missing.jpg", "missing.jpg"),
                                 "metadata target missing: missing.jpg"},
                      TargetCase{"ZeroByte", entry("A1", "empty.jpg", "empty.jpg"),
                                 "metadata target zero-byte: empty.jpg"},
                      TargetCase{"ClimbsOut", entry("A1", "x.jpg", "../x.jpg"),
                                 "metadata target outside the backup: ../x.jpg"},
                      TargetCase{"TheBackupItself", entry("A1", "x.jpg", "Trips/.."),
                                 "metadata target outside the backup: Trips/.."}),
    [](const auto& info) { return info.param.name; });

// A1 is written, A2 (no file) and A3 (zero bytes) fail, and A4 is absent from the entries and
// counts as neither, so written plus failed is three of four.
TEST_F(MetadataOnlyTest, PendingCountsWrittenAndFailedAndSkipsUnrecorded) {
  dir.write("IMG_1.jpg", "12345");
  dir.write("IMG_3.jpg", "");
  manifest::EntryMap entries;
  entries["A1"] = entry("A1", "IMG_1.jpg", "IMG_1.jpg");
  entries["A2"] = entry("A2", "IMG_2.jpg", "IMG_2.jpg");  // file deleted
  entries["A3"] = entry("A3", "IMG_3.jpg", "IMG_3.jpg");  // empty file
  std::vector<pendingAsset> list = {pending("A1", "a"), pending("A2", "b"), pending("A3", "c"),
                                    pending("A4", "not recorded")};
  MetadataOnlyCounts counts = metadataOnlyPending(list, entries, runOf(false));
  EXPECT_EQ(counts.written, 1);
  EXPECT_EQ(counts.failed, 2);
  EXPECT_TRUE(dir.exists("IMG_1.xmp"));
  EXPECT_FALSE(dir.exists("IMG_2.xmp"));
}

// metadataOnlyAssets takes bare assets with a root and an album name; the empty album name reaches
// the sidecar as an empty album attribute.
TEST_F(MetadataOnlyTest, AssetsAreTakenFromTheBackupRoot) {
  dir.write("IMG_1.jpg", "12345");
  manifest::EntryMap entries;
  entries["A1"] = entry("A1", "IMG_1.jpg", "IMG_1.jpg");
  MetadataOnlyCounts counts =
      metadataOnlyAssets({makeAsset("A1", "IMG_1.HEIC")}, dir.path(), "", entries, runOf(false));
  EXPECT_EQ(counts.written, 1);
  EXPECT_EQ(inspectXMP(dir.read("IMG_1.xmp"))["album"], "");
}

// Two refreshes an hour apart may differ only in their timestamps. Swapping every later stamp for
// the earlier one must give back the first document byte for byte.
TEST_F(MetadataOnlyTest, RefreshAgainChangesOnlyTheTimes) {
  dir.write("IMG_1.jpg", "12345");
  manifest::EntryMap entries;
  entries["A1"] = entry("A1", "IMG_1.jpg", "IMG_1.jpg");
  std::vector<pendingAsset> list = {pending("A1", "IMG_1.HEIC")};
  ASSERT_EQ(metadataOnlyPending(list, entries, runOf(false)).written, 1);
  std::string first = dir.read("IMG_1.xmp");
  now += 3600;
  ASSERT_EQ(metadataOnlyPending(list, entries, runOf(false)).written, 1);
  std::string second = dir.read("IMG_1.xmp");
  EXPECT_NE(first, second);
  std::string earlier = "2024-07-01T10:00:00Z", later = "2024-07-01T11:00:00Z";
  // Each pass searches again from the start, and the loop ends because the replacement does not
  // contain the searched text.
  for (size_t at; (at = second.find(later)) != std::string::npos;) second.replace(at, later.size(), earlier);
  EXPECT_EQ(first, second);
}

// The first refresh asks the bridge and stores the answer under the root. The second refresh is a
// fresh SidecarRun with no cache object, and it must read the stored answer instead of calling
// again.
TEST_F(MetadataOnlyTest, ReverseGeocodingLoadsTheCacheOfTheRoot) {
  dir.write("IMG_1.jpg", "12345");
  Asset asset = makeAsset("A1", "IMG_1.HEIC");
  asset.Location = AssetLocation{59.913868, 10.752245, 0, 0};
  int calls = 0;
  bridge.onGeocode = [&](double, double) -> Result<Placemark> {
    ++calls;
    Placemark pm;
    pm.Name = "Oslo";
    return pm;
  };
  manifest::EntryMap entries;
  entries["A1"] = entry("A1", "IMG_1.jpg", "IMG_1.jpg");
  opts.reverseGeocode = true;
  std::vector<pendingAsset> list = {pendingAsset{asset, dir.path(), dir.path(), ""}};
  ASSERT_EQ(metadataOnlyPending(list, entries, runOf(false)).written, 1);
  ASSERT_EQ(metadataOnlyPending(list, entries, runOf(false)).written, 1);
  EXPECT_EQ(calls, 1) << "the second run must find the address in the cache file";
  EXPECT_EQ(inspectXMP(dir.read("IMG_1.xmp"))["addressName"], "Oslo");
}

}  // namespace
}  // namespace keepframe
