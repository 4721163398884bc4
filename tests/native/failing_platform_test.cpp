/*
 * Checks that when the installed photo library throws std::bad_alloc from its fetches, the JSON
 * entry points return null instead of a document and still clear the progress slot they were
 * given. The fixture installs the failing library in SetUp and puts the previous one back in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <new>

#include "native/bridge_state.h"
#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"
#include "support/scratch_dir.h"

namespace keepframe::testing {
namespace {

// A platform whose fetches run out of memory.
class ExhaustedLibrary : public FakePhotoLibrary {
 public:
  // Only these two fetches are overridden; everything else behaves like the fake.
  std::vector<platform::Collection> fetchAlbums() override { throw std::bad_alloc(); }
  std::vector<platform::PhotoAsset> fetchAssets(const std::vector<std::string>&) override { throw std::bad_alloc(); }
};

class FailingPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::installPhotoLibrary(std::make_shared<ExhaustedLibrary>()); }
  void TearDown() override { platform::installPhotoLibrary(previous_); }

 private:
  std::shared_ptr<platform::PhotoLibrary> previous_;
};

TEST_F(FailingPlatformTest, NoDocumentCanBeProducedAndTheSlotIsStillReset) {
  ScratchDir scratch;
  EXPECT_EQ(photos_list_albums_json(), nullptr);
  // The slot is activated before each export, so a clear slot afterwards is the export's own
  // doing.
  native::activate_slot(3);
  EXPECT_EQ(photos_export_preview_json("A", scratch.path().c_str(), 100, 80, 1, 3), nullptr);
  EXPECT_TRUE(slotIsClear(3));
  native::activate_slot(3);
  EXPECT_EQ(photos_export_original_json("A", scratch.path().c_str(), 1, 3), nullptr);
  EXPECT_TRUE(slotIsClear(3));
}

}  // namespace
}  // namespace keepframe::testing
