#include "platform/photo_library.h"

#include <gtest/gtest.h>

#include "support/fakes/fake_photo_library.h"

namespace keepframe::platform {
namespace {

class InstalledLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { original_ = installPhotoLibrary(nullptr); }
  void TearDown() override { installPhotoLibrary(original_); }

 private:
  // Shared ownership keeps the saved library alive while it is out of the slot.
  std::shared_ptr<PhotoLibrary> original_;
};

TEST_F(InstalledLibraryTest, StandInRefusesAccessHoldsNothingAndAnswersAtOnce) {
  std::shared_ptr<PhotoLibrary> library = photoLibrary();
  EXPECT_EQ(library->authorizationStatus(), AuthorizationStatus::Restricted);
  EXPECT_TRUE(library->fetchAlbums().empty());
  EXPECT_TRUE(library->fetchTopLevelUserCollections().empty());
  EXPECT_TRUE(library->fetchAssets({"X"}).empty());
  EXPECT_FALSE(library->reverseGeocodingAvailable());

  std::optional<AuthorizationStatus> answer;
  library->requestAuthorization([&](AuthorizationStatus s) { answer = s; });
  // Checked with no waiting, so the callback must already have run inside requestAuthorization.
  EXPECT_EQ(answer, AuthorizationStatus::Restricted);

  std::optional<PlatformError> writeError;
  library->writeResourceData(PhotoResource{}, "/nonexistent/x", {},
                             [&](std::optional<PlatformError> e) { writeError = std::move(e); });
  ASSERT_TRUE(writeError.has_value());
  EXPECT_FALSE(writeError->localizedDescription.empty());

  bool rendered = false;
  library->requestImage(PhotoAsset{}, {}, ContentMode::AspectFit, {}, [&](ImageResult r) {
    rendered = true;
    EXPECT_EQ(r.image, nullptr);
  });
  EXPECT_TRUE(rendered);
}

TEST_F(InstalledLibraryTest, InstallReturnsThePreviousAndNullRestoresTheStandIn) {
  // The fake grants access, unlike the stand-in.
  auto granting = std::make_shared<keepframe::testing::FakePhotoLibrary>();;
  std::shared_ptr<PhotoLibrary> standIn = installPhotoLibrary(granting);
  EXPECT_EQ(standIn->authorizationStatus(), AuthorizationStatus::Restricted);
  EXPECT_EQ(photoLibrary(), granting);

  // A caller holding the library keeps it usable after a swap.
  std::shared_ptr<PhotoLibrary> held = photoLibrary();
  // Swapping granting out leaves held still owning it, so it still answers Authorized.
  EXPECT_EQ(installPhotoLibrary(nullptr), granting);
  EXPECT_EQ(held->authorizationStatus(), AuthorizationStatus::Authorized);
  EXPECT_EQ(photoLibrary()->authorizationStatus(), AuthorizationStatus::Restricted);
}

}  // namespace
}  // namespace keepframe::platform
