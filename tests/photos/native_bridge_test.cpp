/*
 * Drives NativeBridge against an installed fake photo library. It checks that each call's
 * documents come back as records, and that native error texts, a missing document and cancellation
 * reach the caller as expected. Progress slots form one process-wide table: every bridge reads the
 * same sixteen entries, and writes through photos_get_progress_slots show up in ProgressSlots. The
 * fixture resets the slots after each test so one test's slot state can't reach the next.
 */
#include "photos/native_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "native/bounded_wait.h"
#include "native/photos_native.h"
#include "support/fakes/fake_photo_library.h"
#include "support/scratch_dir.h"

namespace keepframe::testing {
namespace {

using ResourcesProbe = platform::Probe<std::vector<platform::PhotoResource>>;

// Mirrors slotIsClear for the bridge's record form: a slot counts as clear only when it is
// inactive and its progress and byte counts are zero.
bool slotsClear(const std::vector<ExportProgressSlot>& slots) {
  for (const ExportProgressSlot& s : slots) {
    if (s.Active || s.Progress != 0 || s.BytesDone != 0 || s.BytesTotal != 0) return false;
  }
  return true;
}

const ExportSpec kPreview{PreviewSpec{256, 90}};

class NativeBridgeTest : public ::testing::Test {
 protected:
  void TearDown() override { bridge.ResetProgressSlots(); }

  NativeBridge bridge;
  ScopedFakeLibrary fake;
  ScratchDir scratch;
};

TEST_F(NativeBridgeTest, DefaultBridgeIsTheNativeOne) {
  // DefaultBridge is a NativeBridge, and it is the same object on each call.
  EXPECT_NE(dynamic_cast<NativeBridge*>(&DefaultBridge()), nullptr);
  EXPECT_EQ(&DefaultBridge(), &DefaultBridge());
}

TEST_F(NativeBridgeTest, AccessRefusalIsTheFixedError) {
  fake->status = platform::AuthorizationStatus::Denied;
  Result<void> denied = bridge.RequestAccess();
  ASSERT_FALSE(denied.ok());
  // The fixed text replaces whatever reason the library has. Switching the fake back to Authorized
  // shows that the same bridge can succeed after a refusal.
  EXPECT_EQ(denied.error().message,
            "photo library access denied: KEEPFRAME_LIBRARY (default ~/Pictures) must name a directory this user "
            "can read");
  fake->status = platform::AuthorizationStatus::Authorized;
  EXPECT_TRUE(bridge.RequestAccess().ok());
}

TEST_F(NativeBridgeTest, ListingsComeBackAsRecords) {
  platform::Collection folder = fake->addFolder("F", "Trips");
  platform::Collection album = fake->addAlbum("A", "Rome", &folder);
  FakeAsset& asset = fake->addAsset(&album, "X/L0/001");
  platform::PhotoResource photo;
  photo.type = 1;
  photo.originalFilename = "IMG_1.JPG";
  photo.fileSize = platform::Probe<int64_t>::answered(1234);
  asset.resources = ResourcesProbe::answered({photo});

  // The folder is not an album, so only Rome is listed. In the tree the folder is the root node,
  // with the album as its child.
  Result<std::vector<Album>> albums = bridge.ListAlbums();
  ASSERT_TRUE(albums.ok());
  ASSERT_EQ(albums->size(), 1u);
  EXPECT_EQ((*albums)[0].Title, "Rome");

  Result<CollectionTree> tree = bridge.ListTree("");
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->nodes.size(), 1u);
  EXPECT_EQ(tree->nodes[0].Kind, "folder");
  ASSERT_EQ(tree->nodes[0].Children.size(), 1u);
  EXPECT_EQ(tree->nodes[0].Children[0].ID, "A");

  Result<AssetList> assets = bridge.ListAssets("A");
  ASSERT_TRUE(assets.ok()) << assets.error().message;
  EXPECT_EQ(assets->total, 1);
  ASSERT_EQ(assets->assets.size(), 1u);
  // The asset's filename and size come from its one resource: the original filename and the
  // answered file-size probe of 1234.
  EXPECT_EQ(assets->assets[0].Filename, "IMG_1.JPG");
  EXPECT_EQ(assets->assets[0].Cloud, "local");
  ASSERT_EQ(assets->assets[0].Resources.size(), 1u);
  EXPECT_EQ(assets->assets[0].Resources[0].Size, 1234);
}

TEST_F(NativeBridgeTest, NativeErrorTextsPassThroughUnchanged) {
  // Unknown album and asset ids and an empty geocode answer each come back with the native text as
  // the error message, unchanged.
  Result<AssetList> assets = bridge.ListAssets("NOPE");
  ASSERT_FALSE(assets.ok());
  EXPECT_EQ(assets.error().message, "album not found");

  Result<ExportResult> exported = bridge.Export("NOPE", {scratch / "out", 1}, ExportSpec{}, std::nullopt);
  ASSERT_FALSE(exported.ok());
  EXPECT_EQ(exported.error().message, "asset not found");

  fake->geocodeAnswer = platform::GeocodeResult{};
  Result<Placemark> place = bridge.ReverseGeocode(1, 2);
  ASSERT_FALSE(place.ok());
  EXPECT_EQ(place.error().message, "reverse geocode failed");
}

TEST_F(NativeBridgeTest, TextAfterANulByteIsNotSeen) {
  fake->addAlbum("A", "Rome");
  // The id crosses the bridge as a C string, so it ends at the NUL and matches album A; B is never
  // seen.
  Result<AssetList> assets = bridge.ListAssets(std::string("A\0B", 3));
  EXPECT_TRUE(assets.ok());
}

TEST_F(NativeBridgeTest, ExportsReportThroughTheChosenSlotOrNone) {
  FakeAsset& asset = fake->addAsset(nullptr, "X");
  asset.render.progress = {0.5};
  std::vector<std::vector<ExportProgressSlot>> seen;
  // Each progress report from the fake copies all slots, so seen holds one snapshot per report,
  // taken while the export is still running.
  fake->onProgress = [&](double) { seen.push_back(bridge.ProgressSlots()); };

  Result<ExportResult> none = bridge.Export("X", {scratch / "a", 1}, kPreview, std::nullopt);
  ASSERT_TRUE(none.ok()) << none.error().message;
  // Preview files are named from the index padded to four digits and the id, so index 1 and X give
  // 0001_X.jpg.
  EXPECT_EQ(none->Filename, "0001_X.jpg");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(slotsClear(seen[0])) << "a slot changed during an export without a slot";

  Result<ExportResult> slotted = bridge.Export("X", {scratch / "b", 1}, kPreview, 2);
  ASSERT_TRUE(slotted.ok());
  ASSERT_EQ(seen.size(), 2u);
  // With slot 2 chosen, that slot shows the fake's 0.5 during the report and is clear again once
  // Export returns.
  EXPECT_TRUE(seen[1][2].Active);
  EXPECT_EQ(seen[1][2].Progress, 0.5);
  EXPECT_TRUE(slotsClear(bridge.ProgressSlots()));

  // Repeating the first export's folder and index comes back as skipped rather than as an error.
  Result<ExportResult> skipped = bridge.Export("X", {scratch / "a", 1}, kPreview, std::nullopt);
  ASSERT_TRUE(skipped.ok());
  EXPECT_TRUE(skipped->Skipped);
}

// What a preview carries and how it is encoded travel with each export,
// never as the bridge's state: one bridge serves differing calls in turn.
TEST_F(NativeBridgeTest, EachPreviewExportCarriesItsOwnMetadataAndFormat) {
  fake->addAsset(nullptr, "X");
  const struct {
    PreviewMetadata metadata;
    platform::EmbeddedMetadata asked;
  } cases[] = {
      {PreviewMetadata::withoutLocation, platform::EmbeddedMetadata::WithoutLocation},
      {PreviewMetadata::none, platform::EmbeddedMetadata::None},
      {PreviewMetadata::all, platform::EmbeddedMetadata::All},
  };
  // Each case exports to its own index so no export is skipped. The fake's last image request
  // shows the metadata choice and the width of 300 that the spec carried.
  int index = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(index);
    Result<ExportResult> exported =
        bridge.Export("X", {scratch / "m", index++}, ExportSpec{PreviewSpec{300, 70, "jpeg", c.metadata}}, std::nullopt);
    ASSERT_TRUE(exported.ok()) << exported.error().message;
    EXPECT_EQ(fake->imageRequests().back().embeddedMetadata, c.asked);
    EXPECT_EQ(fake->imageRequests().back().targetSize.width, 300);
  }
  // Here gif is rejected, with its name in the message.
  Result<ExportResult> gif = bridge.Export("X", {scratch / "g", 1}, ExportSpec{PreviewSpec{300, 70, "gif"}}, std::nullopt);
  ASSERT_FALSE(gif.ok());
  EXPECT_EQ(gif.error().message, "unsupported preview format: gif");
}

TEST_F(NativeBridgeTest, OriginalExportWritesTheResource) {
  FakeAsset& asset = fake->addAsset(nullptr, "X");
  platform::PhotoResource photo;
  photo.originalFilename = "IMG_9.HEIC";
  asset.resources = ResourcesProbe::answered({photo});
  // ExportSpec{} exports the original. The file keeps the resource's own name with no index prefix
  // despite index 4, and Size 14 is the length of the fake's "original bytes".
  Result<ExportResult> exported = bridge.Export("X", {scratch / "out", 4}, ExportSpec{}, std::nullopt);
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  EXPECT_EQ(exported->Filename, "IMG_9.HEIC");
  EXPECT_EQ(exported->Size, 14);
  EXPECT_EQ(scratch.read("out/IMG_9.HEIC"), "original bytes");
}

TEST_F(NativeBridgeTest, GeocodingGivesThePlacemark) {
  platform::MapItem item;
  item.name = "Colosseum";
  // The first map item's name becomes Placemark.Name, and every other field stays at its default,
  // as the comparison with a fresh Placemark shows.
  fake->geocodeAnswer = platform::GeocodeResult{{item}, std::nullopt};
  Result<Placemark> place = bridge.ReverseGeocode(41.89, 12.49);
  ASSERT_TRUE(place.ok());
  Placemark expected;
  expected.Name = "Colosseum";
  EXPECT_EQ(*place, expected);
}

TEST_F(NativeBridgeTest, SlotsAreSixteenAndClearAfterReset) {
  EXPECT_EQ(bridge.ProgressSlotCount(), 16);
  // Writing slot 7 directly in the native table is visible through the bridge, so ProgressSlots
  // reads that table rather than a copy of its own.
  export_progress_t& raw = photos_get_progress_slots()[7];
  std::atomic_ref<int>(raw.active).store(1);
  std::atomic_ref<double>(raw.progress).store(0.5);
  EXPECT_TRUE(bridge.ProgressSlots()[7].Active);
  EXPECT_EQ(bridge.ProgressSlots()[7].Progress, 0.5);
  bridge.ResetProgressSlots();
  const std::vector<ExportProgressSlot> slots = bridge.ProgressSlots();
  EXPECT_EQ(slots.size(), 16u);
  EXPECT_TRUE(slotsClear(slots));
}

// A platform that runs out of memory while listing albums.
class ExhaustedLibrary : public FakePhotoLibrary {
 public:
  std::vector<platform::Collection> fetchAlbums() override { throw std::bad_alloc(); }
};

TEST(NativeBridgeNilTest, NoDocumentIsBridgeReturnedNil) {
  // The platform throws while building the album document, so no document comes back and the
  // bridge reports the fixed nil text. The previous library is put back before the asserts, so a
  // failure doesn't leave the exhausted one installed.
  auto previous = platform::installPhotoLibrary(std::make_shared<ExhaustedLibrary>());
  Result<std::vector<Album>> albums = NativeBridge().ListAlbums();
  platform::installPhotoLibrary(previous);
  ASSERT_FALSE(albums.ok());
  EXPECT_EQ(albums.error().message, "bridge returned nil");
}

TEST(NativeBridgeCancelTest, CancelIsSeenForTheRestOfTheProcess) {
  NativeBridge bridge;
  EXPECT_FALSE(bridge.IsCancelled());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Cancelling in a child process keeps the cancel out of this process. In the child,
  // DefaultBridge also sees the cancel, so cancellation is process-wide, while the parent's bridge
  // stays uncancelled afterwards.
  EXPECT_EXIT(
      {
        NativeBridge inChild;
        inChild.Cancel();
        inChild.ResetProgressSlots();
        std::_Exit(inChild.IsCancelled() && DefaultBridge().IsCancelled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(bridge.IsCancelled());
}

// Workers export through NativeBridge while a poller copies the slots, as the
// parallel pipeline and its progress display do.
TEST(ConcurrentNativeBridgeTest, WorkersExportWhileThePollerCopiesSlots) {
  ScopedFakeLibrary fake;
  ScratchDir scratch;
  // Sixteen workers match the sixteen slots. Each worker reports through the slot with its own
  // number, and each export uses its own index so none is skipped.
  constexpr int kWorkers = 16;
  for (int w = 0; w < kWorkers; ++w) {
    FakeAsset& a = fake->addAsset(nullptr, "A" + std::to_string(w));
    a.render.progress = {0.5, 1.0};
    // A 1 ms delivery keeps each request open long enough for the exports and the poller's copies
    // to overlap.
    a.render.delivery = Delivery::after(std::chrono::milliseconds(1));
  }
  std::atomic<bool> done{false};
  NativeBridge polled;
  std::thread poller([&] {
    while (!done.load()) EXPECT_EQ(polled.ProgressSlots().size(), 16u);
  });
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      NativeBridge bridge;
      for (int i = 0; i < 8; ++i) {
        if (!bridge.Export("A" + std::to_string(w), {scratch / ("w" + std::to_string(w)), i}, ExportSpec{PreviewSpec{128, 80}},
                           w)
                 .ok()) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  done = true;
  poller.join();
  EXPECT_EQ(failures.load(), 0);
  // Once every worker has joined, each slot must be clear again. This test has no fixture, so it
  // resets the slots itself.
  EXPECT_TRUE(slotsClear(polled.ProgressSlots()));
  polled.ResetProgressSlots();
}

}  // namespace
}  // namespace keepframe::testing
