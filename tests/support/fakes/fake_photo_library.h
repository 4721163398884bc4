#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/photo_library.h"

namespace keepframe::testing {

// When the fake answers a request.
struct Delivery {
  enum class When {
    Inline,  // on the calling thread, before the request call returns
    Later,   // on a thread of the fake's own, after `delay`
    Never,   // the handler is kept but never called
    Held,    // kept until releaseHeld(), then on a thread of the fake's own
  };
  When when = When::Inline;
  std::chrono::milliseconds delay{0};

  static Delivery now() { return {}; }
  static Delivery after(std::chrono::milliseconds delay) { return {When::Later, delay}; }
  static Delivery never() { return {When::Never, {}}; }
  static Delivery held() { return {When::Held, {}}; }
};

// The image the fake renders; encoding it gives "jpeg:<factor>:<pixels>".
class FakeImage : public platform::Image {
 public:
  FakeImage(std::string pixels, bool encodable) : pixels(std::move(pixels)), encodable(encodable) {}
  std::string pixels;
  bool encodable;
};

// One asset of the fake library and how it answers the requests made for it.
// Adjust the fields after addAsset and before the code under test runs.
struct FakeAsset {
  platform::PhotoAsset asset;  // handle assigned by the fake
  platform::Probe<std::vector<platform::PhotoResource>> resources =
      platform::Probe<std::vector<platform::PhotoResource>>::answered({});

  // Content-editing input: nothing by default.
  std::optional<platform::ContentEditingInput> editingInput;
  Delivery editingDelivery;

  // The preview render: progress reports (each after `progressPause`), then
  // an image (none when absent), or an error entry in the info. With
  // `stopsWhenCancelled`, a render whose request is cancelled stops before
  // its next report and answers "request cancelled".
  struct Render {
    std::vector<double> progress;
    std::chrono::milliseconds progressPause{0};
    bool stopsWhenCancelled = false;
    std::optional<std::string> pixels = "pixels";
    bool encodable = true;
    std::optional<platform::PlatformError> error;
    Delivery delivery;
  } render;

  // The resource write: progress reports (each after `progressPause`), then
  // either `bytes` written to the destination, or `partial` written there
  // (when non-empty) and `error`. With `stopsWhenCancelled`, a write whose
  // request is cancelled stops before its next report (or before writing),
  // writes nothing and answers "request cancelled".
  struct ResourceWrite {
    std::vector<double> progress;
    std::chrono::milliseconds progressPause{0};
    bool stopsWhenCancelled = false;
    std::string bytes = "original bytes";
    std::optional<platform::PlatformError> error;
    std::string partial;
    Delivery delivery;
    // When set, only the resource of this original file name gets `error`;
    // the others are written.
    std::optional<std::string> errorOnlyFor;
  } write;

  // The fallback image-data request.
  platform::ImageDataResult imageData;
  Delivery imageDataDelivery;
};

// One image request as the fake received it.
struct ImageRequestRecord {
  std::string assetHandle;
  platform::ImageSize targetSize;
  platform::ContentMode contentMode = platform::ContentMode::AspectFit;
  platform::DeliveryMode deliveryMode = platform::DeliveryMode::Opportunistic;
  platform::ResizeMode resizeMode = platform::ResizeMode::None;
  bool networkAccessAllowed = false;
  bool synchronous = false;
  bool hasProgressHandler = false;
  std::shared_ptr<platform::RequestCancellation> cancellation;
  platform::EmbeddedMetadata embeddedMetadata = platform::EmbeddedMetadata::None;
};

// A programmable PhotoLibrary for tests: collections of every kind, assets
// whose probes answer, go unanswered or fail, and requests that answer at
// once, late, or never, on threads of the fake's own like a real platform.
// Configure it before the code under test runs; it records what it was asked.
// Destroying it waits for every late handler it still has to run.
class FakePhotoLibrary : public platform::PhotoLibrary {
 public:
  FakePhotoLibrary() = default;
  ~FakePhotoLibrary() override;
  FakePhotoLibrary(const FakePhotoLibrary&) = delete;
  FakePhotoLibrary& operator=(const FakePhotoLibrary&) = delete;

  // --- Setup ---
  platform::AuthorizationStatus status = platform::AuthorizationStatus::Authorized;
  // What the prompt answers when the status is not determined, and when.
  platform::AuthorizationStatus promptAnswer = platform::AuthorizationStatus::Authorized;
  Delivery promptDelivery;

  // Adds a collection under `parent` (at the top level when null). Albums
  // also join the album list unless `listed` is false.
  platform::Collection addCollection(platform::CollectionKind kind, std::optional<std::string> id,
                                     std::optional<std::string> title, const platform::Collection* parent = nullptr,
                                     bool listed = true);
  platform::Collection addAlbum(std::optional<std::string> id, std::optional<std::string> title,
                                const platform::Collection* parent = nullptr) {
    return addCollection(platform::CollectionKind::Album, std::move(id), std::move(title), parent);
  }
  platform::Collection addFolder(std::optional<std::string> id, std::optional<std::string> title,
                                 const platform::Collection* parent = nullptr) {
    return addCollection(platform::CollectionKind::Folder, std::move(id), std::move(title), parent);
  }
  // Makes every fetch of the collection carry `reason` as its read error.
  void setReadError(const platform::Collection& collection, std::string reason);

  // Adds an asset to `album` (after the ones already there), or to no album
  // when null. It starts with no resources and every probe unanswered; set
  // them through the returned record.
  FakeAsset& addAsset(const platform::Collection* album, std::optional<std::string> id);

  // What the tree listing says it left out because they hold a backup.
  std::vector<std::string> skipped;
  // Type identifier -> preferred extension.
  std::map<std::string, std::string> extensions = {{"public.jpeg", "jpeg"}, {"public.heic", "heic"}};

  bool geocodingAvailable = true;
  platform::GeocodeResult geocodeAnswer;
  Delivery geocodeDelivery;

  // Called after each progress report, on the thread that delivered it.
  std::function<void(double)> onProgress;

  // --- Observations ---
  std::vector<std::string> logLines() const;
  // The backup destination each listing was told to leave out, in order.
  std::vector<std::string> leftOutDestinations() const;
  std::vector<ImageRequestRecord> imageRequests() const;
  std::vector<double> jpegFactors() const;
  std::vector<platform::ContentEditingInputOptions> editingRequests() const;
  std::vector<platform::AssetFetchOptions> assetFetches() const;
  std::vector<platform::ResourceRequestOptions> resourceWrites() const;
  std::vector<platform::ImageRequestOptions> imageDataRequests() const;
  int authorizationRequests() const;
  int geocodeCancels() const;

  // Waits until every late handler has run.
  void waitForHandlers();
  // Starts every handler held so far; waitForHandlers() waits for them. A
  // held handler never released is never called.
  void releaseHeld();

  // --- PhotoLibrary ---
  platform::AuthorizationStatus authorizationStatus() override;
  void requestAuthorization(std::function<void(platform::AuthorizationStatus)> handler) override;
  std::vector<platform::Collection> fetchAlbums() override;
  std::vector<platform::Collection> fetchTopLevelUserCollections() override;
  void leaveOutBackupDestination(const std::string& dir) override;
  std::vector<std::string> skippedBackups() override { return skipped; }
  std::vector<platform::Collection> fetchCollectionsInFolder(const platform::Collection& folder) override;
  std::vector<platform::Collection> fetchAssetCollections(const std::vector<std::string>& identifiers) override;
  std::vector<platform::PhotoAsset> fetchAssetsInCollection(const platform::Collection& album,
                                                            const platform::AssetFetchOptions& options) override;
  std::vector<platform::PhotoAsset> fetchAssets(const std::vector<std::string>& identifiers) override;
  platform::Probe<std::vector<platform::PhotoResource>> assetResources(const platform::PhotoAsset& asset) override;
  void requestContentEditingInput(const platform::PhotoAsset& asset,
                                  const platform::ContentEditingInputOptions& options,
                                  std::function<void(std::optional<platform::ContentEditingInput>)> handler) override;
  void requestImage(const platform::PhotoAsset& asset, platform::ImageSize targetSize,
                    platform::ContentMode contentMode, const platform::ImageRequestOptions& options,
                    std::function<void(platform::ImageResult)> resultHandler) override;
  std::optional<std::string> jpegData(const platform::Image& image, double compressionFactor) override;
  void writeResourceData(const platform::PhotoResource& resource, const std::string& destinationPath,
                         const platform::ResourceRequestOptions& options,
                         std::function<void(std::optional<platform::PlatformError>)> completionHandler) override;
  void requestImageData(const platform::PhotoAsset& asset, const platform::ImageRequestOptions& options,
                        std::function<void(platform::ImageDataResult)> resultHandler) override;
  std::optional<std::string> preferredFilenameExtension(const std::string& uniformTypeIdentifier) override;
  bool reverseGeocodingAvailable() override;
  platform::CancelRequest reverseGeocode(double latitude, double longitude,
                                         std::function<void(platform::GeocodeResult)> completionHandler) override;
  void log(std::string_view message) override;

 private:
  struct Node {
    platform::Collection collection;
    std::vector<std::string> children;  // collection handles
    std::vector<std::string> assets;    // asset handles
  };

  const FakeAsset& assetFor(const std::string& handle) const;
  // Runs `work` as `delivery` says.
  void deliver(const Delivery& delivery, std::function<void()> work);
  // Reports each step after `pause`; false when `cancellation` (may be null)
  // was set before all of them were reported and the work done.
  bool reportProgress(const std::vector<double>& steps, std::chrono::milliseconds pause,
                      const platform::ProgressHandler& handler,
                      const std::shared_ptr<platform::RequestCancellation>& cancellation);

  std::map<std::string, Node> nodes_;
  std::vector<std::string> topLevel_;
  std::vector<std::string> albums_;
  std::map<std::string, std::unique_ptr<FakeAsset>> assets_;  // by handle
  std::vector<std::string> assetOrder_;
  int nextHandle_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::vector<std::string> logLines_;
  std::vector<std::string> leftOut_;
  std::vector<ImageRequestRecord> imageRequests_;
  std::vector<double> jpegFactors_;
  std::vector<platform::ContentEditingInputOptions> editingRequests_;
  std::vector<platform::AssetFetchOptions> assetFetches_;
  std::vector<platform::ResourceRequestOptions> resourceWrites_;
  std::vector<platform::ImageRequestOptions> imageDataRequests_;
  int authorizationRequests_ = 0;
  int geocodeCancels_ = 0;
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> neverRun_;
  std::vector<std::function<void()>> held_;
};

// Installs a fresh FakePhotoLibrary as the process's library for the life of
// a test, then puts the previous library back and the wait time-outs to
// their defaults.
class ScopedFakeLibrary {
 public:
  ScopedFakeLibrary();
  ~ScopedFakeLibrary();
  ScopedFakeLibrary(const ScopedFakeLibrary&) = delete;
  ScopedFakeLibrary& operator=(const ScopedFakeLibrary&) = delete;

  FakePhotoLibrary& operator*() const { return *fake_; }
  FakePhotoLibrary* operator->() const { return fake_.get(); }

 private:
  std::shared_ptr<FakePhotoLibrary> fake_;
  std::shared_ptr<platform::PhotoLibrary> previous_;
};

}  // namespace keepframe::testing
