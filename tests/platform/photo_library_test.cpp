#include "platform/photo_library.h"

#include <gtest/gtest.h>

namespace keepframe::platform {
namespace {

// A library distinguishable from the stand-in by its answer.
class GrantingLibrary : public PhotoLibrary {
 public:
  AuthorizationStatus authorizationStatus() override { return AuthorizationStatus::Authorized; }
  void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override {
    handler(AuthorizationStatus::Authorized);
  }
  std::vector<Collection> fetchAlbums() override { return {}; }
  std::vector<Collection> fetchTopLevelUserCollections() override { return {}; }
  std::vector<Collection> fetchCollectionsInFolder(const Collection&) override { return {}; }
  std::vector<Collection> fetchAssetCollections(const std::vector<std::string>&) override { return {}; }
  std::vector<PhotoAsset> fetchAssetsInCollection(const Collection&, const AssetFetchOptions&) override { return {}; }
  std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>&) override { return {}; }
  Probe<std::vector<PhotoResource>> assetResources(const PhotoAsset&) override { return {}; }
  void requestContentEditingInput(const PhotoAsset&, const ContentEditingInputOptions&,
                                  std::function<void(std::optional<ContentEditingInput>)>) override {}
  void requestImage(const PhotoAsset&, ImageSize, ContentMode, const ImageRequestOptions&,
                    std::function<void(ImageResult)>) override {}
  std::optional<std::string> jpegData(const Image&, double) override { return std::nullopt; }
  void writeResourceData(const PhotoResource&, const std::string&, const ResourceRequestOptions&,
                         std::function<void(std::optional<PlatformError>)>) override {}
  void requestImageData(const PhotoAsset&, const ImageRequestOptions&, std::function<void(ImageDataResult)>) override {}
  std::optional<std::string> preferredFilenameExtension(const std::string&) override { return std::nullopt; }
  bool reverseGeocodingAvailable() override { return true; }
  CancelRequest reverseGeocode(double, double, std::function<void(GeocodeResult)>) override { return {}; }
  void log(std::string_view) override {}
};

class InstalledLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { original_ = installPhotoLibrary(nullptr); }
  void TearDown() override { installPhotoLibrary(original_); }

 private:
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
  auto granting = std::make_shared<GrantingLibrary>();
  std::shared_ptr<PhotoLibrary> standIn = installPhotoLibrary(granting);
  EXPECT_EQ(standIn->authorizationStatus(), AuthorizationStatus::Restricted);
  EXPECT_EQ(photoLibrary(), granting);

  // A caller holding the library keeps it usable after a swap.
  std::shared_ptr<PhotoLibrary> held = photoLibrary();
  EXPECT_EQ(installPhotoLibrary(nullptr), granting);
  EXPECT_EQ(held->authorizationStatus(), AuthorizationStatus::Authorized);
  EXPECT_EQ(photoLibrary()->authorizationStatus(), AuthorizationStatus::Restricted);
}

}  // namespace
}  // namespace keepframe::platform
