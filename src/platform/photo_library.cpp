/*
 * Holds the process-wide PhotoLibrary in one shared pointer behind a mutex and supplies an inert
 * fallback for when nothing is installed. installPhotoLibrary swaps a new library in and hands the
 * old one back. photoLibrary returns a copy of the pointer, so a caller holding it keeps that
 * library alive across later swaps. The fallback answers each request on the calling thread before
 * returning, with refusal, empty lists or a "no photo library" error.
 */
#include "platform/photo_library.h"

#include <iostream>
#include <mutex>

namespace keepframe::platform {
namespace {

// Stands in until a real library is installed: refuses access and holds
// nothing, answering every request at once so no caller waits for it.
class NoPhotoLibrary final : public PhotoLibrary {
 public:
  AuthorizationStatus authorizationStatus() override { return AuthorizationStatus::Restricted; }
  void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override {
    // The handler runs before requestAuthorization returns, so a caller waiting on it never
    // blocks.
    handler(AuthorizationStatus::Restricted);
  }

  std::vector<Collection> fetchAlbums() override { return {}; }
  std::vector<Collection> fetchTopLevelUserCollections() override { return {}; }
  std::vector<Collection> fetchCollectionsInFolder(const Collection&) override { return {}; }
  std::vector<Collection> fetchAssetCollections(const std::vector<std::string>&) override { return {}; }

  std::vector<PhotoAsset> fetchAssetsInCollection(const Collection&, const AssetFetchOptions&) override { return {}; }
  std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>&) override { return {}; }
  // A default Probe is Unanswered, so the resource list reads as never given rather than as
  // failed.
  Probe<std::vector<PhotoResource>> assetResources(const PhotoAsset&) override { return {}; }
  void requestContentEditingInput(const PhotoAsset&, const ContentEditingInputOptions&,
                                  std::function<void(std::optional<ContentEditingInput>)> handler) override {
    handler(std::nullopt);
  }

  void requestImage(const PhotoAsset&, ImageSize, ContentMode, const ImageRequestOptions&,
                    std::function<void(ImageResult)> handler) override {
    // A null image together with an error tells callers both that nothing came and why.
    handler(ImageResult{nullptr, noLibrary()});
  }
  std::optional<std::string> jpegData(const Image&, double) override { return std::nullopt; }
  void writeResourceData(const PhotoResource&, const std::string&, const ResourceRequestOptions&,
                         std::function<void(std::optional<PlatformError>)> handler) override {
    handler(noLibrary());
  }
  void requestImageData(const PhotoAsset&, const ImageRequestOptions&,
                        std::function<void(ImageDataResult)> handler) override {
    ImageDataResult result;
    result.error = noLibrary();
    handler(std::move(result));
  }

  std::optional<std::string> preferredFilenameExtension(const std::string&) override { return std::nullopt; }

  bool reverseGeocodingAvailable() override { return false; }
  CancelRequest reverseGeocode(double, double, std::function<void(GeocodeResult)> handler) override {
    handler(GeocodeResult{{}, noLibrary()});
    // The request has already finished, so the returned cancel function has nothing to stop.
    return [] {};
  }

  void log(std::string_view message) override { std::cerr << message << '\n'; }

 private:
  // Built afresh per call, with the same domain, code and text every time.
  static PlatformError noLibrary() { return PlatformError{"keepframe", -1, "no photo library"}; }
};

std::mutex installedMutex;

std::shared_ptr<PhotoLibrary>& installed() {
  // The function-local static is built on first use, with thread-safe initialisation guaranteed by
  // the language, so a fallback exists before any install or read. The mutex guards only swaps and
  // copies.
  static std::shared_ptr<PhotoLibrary> library = std::make_shared<NoPhotoLibrary>();
  return library;
}

}  // namespace

std::shared_ptr<PhotoLibrary> installPhotoLibrary(std::shared_ptr<PhotoLibrary> library) {
  // Null installs a new fallback instance, not any earlier one.
  if (!library) library = std::make_shared<NoPhotoLibrary>();
  std::lock_guard lock(installedMutex);
  // After the swap, `library` holds the previous library, which is what the caller gets back.
  std::swap(installed(), library);
  return library;
}

std::shared_ptr<PhotoLibrary> photoLibrary() {
  std::lock_guard lock(installedMutex);
  // Copies the pointer under the lock, so the caller's reference stays valid whatever later
  // installs do.
  return installed();
}

}  // namespace keepframe::platform
