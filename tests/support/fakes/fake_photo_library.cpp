/*
 * Plays the platform photo library for tests, using a collection tree and asset records that setup
 * builds without a lock, so setup must finish before the code under test calls in. Collections and
 * assets share one counter for their handles. Assets are owned through unique_ptr, so the
 * FakeAsset reference that addAsset returns stays valid as more are added. Each request records
 * its options under the mutex, copies the configured answer and passes it to deliver, which runs
 * it at once, on a fresh thread, or keeps it. waitForHandlers, which the destructor also runs,
 * joins those threads.
 */
#include "support/fakes/fake_photo_library.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "native/bounded_wait.h"

namespace keepframe::testing {

using platform::Collection;
using platform::PhotoAsset;
using platform::PhotoResource;

namespace {

// Truncates any earlier content; a file that cannot be opened is left unwritten without any
// report.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

// Late handlers capture this, so they are joined before any member is destroyed.
FakePhotoLibrary::~FakePhotoLibrary() { waitForHandlers(); }

// Loops because a handler may start more late work while others run. The list is swapped out under
// the lock and joined outside it, so running handlers can still take the mutex to record or log.
void FakePhotoLibrary::waitForHandlers() {
  while (true) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (std::thread& t : threads) t.join();
  }
}

void FakePhotoLibrary::deliver(const Delivery& delivery, std::function<void()> work) {
  switch (delivery.when) {
    case Delivery::When::Inline:
      work();
      return;
    case Delivery::When::Later: {
      std::lock_guard lock(mutex_);
      // The thread starts at once and sleeps out the delay before running the work.
      threads_.emplace_back([work = std::move(work), delay = delivery.delay] {
        std::this_thread::sleep_for(delay);
        work();
      });
      return;
    }
    case Delivery::When::Never: {
      std::lock_guard lock(mutex_);
      // Kept until the fake is destroyed, so whatever the work captured lives as long as the fake.
      neverRun_.push_back(std::move(work));
      return;
    }
    case Delivery::When::Held: {
      std::lock_guard lock(mutex_);
      held_.push_back(std::move(work));
      return;
    }
  }
}

void FakePhotoLibrary::releaseHeld() {
  std::lock_guard lock(mutex_);
  // Each held handler gets a thread of its own, started at once with no delay; the order they run
  // in is up to the scheduler.
  for (std::function<void()>& work : held_) threads_.emplace_back(std::move(work));
  held_.clear();
}

bool FakePhotoLibrary::reportProgress(const std::vector<double>& steps, std::chrono::milliseconds pause,
                                      const platform::ProgressHandler& handler,
                                      const std::shared_ptr<platform::RequestCancellation>& cancellation) {
  // A null cancellation never cancels.
  auto cancelled = [&] { return cancellation && cancellation->isCancelled(); };
  // With steps {0.5, 1.0} and a cancel during the second pause, the handler sees 0.5 only and the
  // result is false; a cancel after the last report still gives false.
  for (double step : steps) {
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    if (cancelled()) return false;
    if (handler) handler(step);
    if (onProgress) onProgress(step);
  }
  return !cancelled();
}

Collection FakePhotoLibrary::addCollection(platform::CollectionKind kind, std::optional<std::string> id,
                                           std::optional<std::string> title, const Collection* parent, bool listed) {
  // Handles come from the counter shared with assets: the first collection is "collection:0", and
  // an asset added next is "asset:1".
  Collection collection{fmt::format("collection:{}", nextHandle_++), kind, std::move(id), std::move(title),
                        std::nullopt};
  nodes_[collection.handle] = Node{collection, {}, {}};
  if (parent != nullptr) {
    // The parent must already be in this fake; at() throws for an unknown handle.
    nodes_.at(parent->handle).children.push_back(collection.handle);
  } else {
    topLevel_.push_back(collection.handle);
  }
  // An unlisted album still appears in the tree, just not in fetchAlbums.
  if (kind == platform::CollectionKind::Album && listed) albums_.push_back(collection.handle);
  return collection;
}

void FakePhotoLibrary::setReadError(const Collection& collection, std::string reason) {
  nodes_.at(collection.handle).collection.readError = std::move(reason);
}

FakeAsset& FakePhotoLibrary::addAsset(const Collection* album, std::optional<std::string> id) {
  auto asset = std::make_unique<FakeAsset>();
  asset->asset.handle = fmt::format("asset:{}", nextHandle_++);
  asset->asset.localIdentifier = std::move(id);
  asset->asset.mediaType = 1;
  if (album != nullptr) nodes_.at(album->handle).assets.push_back(asset->asset.handle);
  // assetOrder_ keeps the order of addition, which the handle-keyed map would lose: "asset:10"
  // sorts before "asset:2".
  assetOrder_.push_back(asset->asset.handle);
  FakeAsset& added = *asset;
  assets_[added.asset.handle] = std::move(asset);
  return added;
}

// Throws std::out_of_range for a handle this fake never made.
const FakeAsset& FakePhotoLibrary::assetFor(const std::string& handle) const { return *assets_.at(handle); }

std::vector<std::string> FakePhotoLibrary::logLines() const {
  std::lock_guard lock(mutex_);
  return logLines_;
}

std::vector<std::string> FakePhotoLibrary::leftOutDestinations() const {
  std::lock_guard lock(mutex_);
  return leftOut_;
}

void FakePhotoLibrary::leaveOutBackupDestination(const std::string& dir) {
  std::lock_guard lock(mutex_);
  leftOut_.push_back(dir);
}

std::vector<ImageRequestRecord> FakePhotoLibrary::imageRequests() const {
  std::lock_guard lock(mutex_);
  return imageRequests_;
}

std::vector<double> FakePhotoLibrary::jpegFactors() const {
  std::lock_guard lock(mutex_);
  return jpegFactors_;
}

std::vector<platform::ContentEditingInputOptions> FakePhotoLibrary::editingRequests() const {
  std::lock_guard lock(mutex_);
  return editingRequests_;
}

std::vector<platform::AssetFetchOptions> FakePhotoLibrary::assetFetches() const {
  std::lock_guard lock(mutex_);
  return assetFetches_;
}

std::vector<platform::ResourceRequestOptions> FakePhotoLibrary::resourceWrites() const {
  std::lock_guard lock(mutex_);
  return resourceWrites_;
}

std::vector<platform::ImageRequestOptions> FakePhotoLibrary::imageDataRequests() const {
  std::lock_guard lock(mutex_);
  return imageDataRequests_;
}

int FakePhotoLibrary::authorizationRequests() const {
  std::lock_guard lock(mutex_);
  return authorizationRequests_;
}

int FakePhotoLibrary::geocodeCancels() const {
  std::lock_guard lock(mutex_);
  return geocodeCancels_;
}

// Read without the lock, like the other setup fields.
platform::AuthorizationStatus FakePhotoLibrary::authorizationStatus() { return status; }

void FakePhotoLibrary::requestAuthorization(std::function<void(platform::AuthorizationStatus)> handler) {
  {
    std::lock_guard lock(mutex_);
    ++authorizationRequests_;
  }
  // The answer is copied when the request is made, so changing promptAnswer afterwards does not
  // change a queued reply.
  deliver(promptDelivery, [handler = std::move(handler), answer = promptAnswer] { handler(answer); });
}

std::vector<Collection> FakePhotoLibrary::fetchAlbums() {
  std::vector<Collection> out;
  for (const std::string& handle : albums_) out.push_back(nodes_.at(handle).collection);
  return out;
}

std::vector<Collection> FakePhotoLibrary::fetchTopLevelUserCollections() {
  std::vector<Collection> out;
  for (const std::string& handle : topLevel_) out.push_back(nodes_.at(handle).collection);
  return out;
}

std::vector<Collection> FakePhotoLibrary::fetchCollectionsInFolder(const Collection& folder) {
  std::vector<Collection> out;
  auto node = nodes_.find(folder.handle);
  // An unknown handle, or a collection that is not a folder, gives no children.
  if (node == nodes_.end() || folder.kind != platform::CollectionKind::Folder) return out;
  for (const std::string& handle : node->second.children) out.push_back(nodes_.at(handle).collection);
  return out;
}

std::vector<Collection> FakePhotoLibrary::fetchAssetCollections(const std::vector<std::string>& identifiers) {
  std::vector<Collection> out;
  // Results follow the handle order of nodes_, not the order of identifiers, and an id asked for
  // twice still gives one match.
  for (const auto& [handle, node] : nodes_) {
    const Collection& c = node.collection;
    if (c.kind == platform::CollectionKind::Album && c.localIdentifier &&
        std::find(identifiers.begin(), identifiers.end(), *c.localIdentifier) != identifiers.end()) {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<PhotoAsset> FakePhotoLibrary::fetchAssetsInCollection(const Collection& album,
                                                                  const platform::AssetFetchOptions& options) {
  {
    std::lock_guard lock(mutex_);
    // Options are recorded even when the album is unknown and the answer is empty.
    assetFetches_.push_back(options);
  }
  std::vector<PhotoAsset> out;
  auto node = nodes_.find(album.handle);
  if (node == nodes_.end()) return out;
  for (const std::string& handle : node->second.assets) out.push_back(assetFor(handle).asset);
  if (options.order == platform::AssetOrder::CreationDateAscending) {
    // Assets without a date come first, as the oldest possible.
    std::stable_sort(out.begin(), out.end(),
                     [](const PhotoAsset& a, const PhotoAsset& b) { return a.creationDate < b.creationDate; });
  }
  return out;
}

std::vector<PhotoAsset> FakePhotoLibrary::fetchAssets(const std::vector<std::string>& identifiers) {
  std::vector<PhotoAsset> out;
  // Answers in the order the assets were added; identifiers only filter.
  for (const std::string& handle : assetOrder_) {
    const PhotoAsset& asset = assetFor(handle).asset;
    if (asset.localIdentifier &&
        std::find(identifiers.begin(), identifiers.end(), *asset.localIdentifier) != identifiers.end()) {
      out.push_back(asset);
    }
  }
  return out;
}

platform::Probe<std::vector<PhotoResource>> FakePhotoLibrary::assetResources(const PhotoAsset& asset) {
  platform::Probe<std::vector<PhotoResource>> resources = assetFor(asset.handle).resources;
  for (size_t i = 0; i < resources.value.size(); ++i) {
    // Each resource gets "<asset handle>#<index>", e.g. "asset:3#1", which writeResourceData
    // splits at '#' to find its asset.
    resources.value[i].handle = fmt::format("{}#{}", asset.handle, i);
  }
  return resources;
}

void FakePhotoLibrary::requestContentEditingInput(
    const PhotoAsset& asset, const platform::ContentEditingInputOptions& options,
    std::function<void(std::optional<platform::ContentEditingInput>)> handler) {
  {
    std::lock_guard lock(mutex_);
    editingRequests_.push_back(options);
  }
  const FakeAsset& fake = assetFor(asset.handle);
  deliver(fake.editingDelivery, [handler = std::move(handler), input = fake.editingInput] { handler(input); });
}

void FakePhotoLibrary::requestImage(const PhotoAsset& asset, platform::ImageSize targetSize,
                                    platform::ContentMode contentMode, const platform::ImageRequestOptions& options,
                                    std::function<void(platform::ImageResult)> resultHandler) {
  {
    std::lock_guard lock(mutex_);
    imageRequests_.push_back(ImageRequestRecord{asset.handle, targetSize, contentMode, options.deliveryMode,
                                                options.resizeMode, options.networkAccessAllowed, options.synchronous,
                                                static_cast<bool>(options.progressHandler), options.cancellation,
                                                options.embeddedMetadata});
  }
  const FakeAsset::Render& render = assetFor(asset.handle).render;
  // Only a render marked stopsWhenCancelled watches the request's cancellation; otherwise it runs
  // to the end even when cancelled.
  auto cancellation = render.stopsWhenCancelled ? options.cancellation : nullptr;
  // The render is captured by value, so edits to the asset after the request do not reach this
  // answer.
  deliver(render.delivery, [this, render, progress = options.progressHandler, cancellation,
                            handler = std::move(resultHandler)] {
    platform::ImageResult result;
    if (!reportProgress(render.progress, render.progressPause, progress, cancellation)) {
      // A cancelled render answers with this error and no image, and the configured error is not
      // used.
      result.error = platform::PlatformError{"keepframe", -1, "request cancelled"};
      handler(std::move(result));
      return;
    }
    // An image and an error can both be set; absent pixels give an error alone or an empty result.
    if (render.pixels) result.image = std::make_shared<FakeImage>(*render.pixels, render.encodable);
    result.error = render.error;
    handler(std::move(result));
  });
}

std::optional<std::string> FakePhotoLibrary::jpegData(const platform::Image& image, double compressionFactor) {
  {
    std::lock_guard lock(mutex_);
    jpegFactors_.push_back(compressionFactor);
  }
  // Any image not made by this fake makes the cast throw std::bad_cast.
  const auto& fake = dynamic_cast<const FakeImage&>(image);
  if (!fake.encodable) return std::nullopt;
  // Factor 0.8 on pixels "pixels" gives "jpeg:0.8:pixels".
  return fmt::format("jpeg:{}:{}", compressionFactor, fake.pixels);
}

void FakePhotoLibrary::writeResourceData(const PhotoResource& resource, const std::string& destinationPath,
                                         const platform::ResourceRequestOptions& options,
                                         std::function<void(std::optional<platform::PlatformError>)> handler) {
  {
    std::lock_guard lock(mutex_);
    resourceWrites_.push_back(options);
  }
  // Takes the part before '#', the asset handle that assetResources put there.
  const std::string assetHandle = resource.handle.substr(0, resource.handle.find('#'));
  FakeAsset::ResourceWrite write = assetFor(assetHandle).write;
  // Clears the error on this copy only, so the asset's other resources are written with bytes.
  if (write.errorOnlyFor && resource.originalFilename != write.errorOnlyFor) write.error.reset();
  auto cancellation = write.stopsWhenCancelled ? options.cancellation : nullptr;
  deliver(write.delivery,
          [this, write, destinationPath, progress = options.progressHandler, cancellation,
           handler = std::move(handler)] {
            // A cancelled write leaves the destination untouched.
            if (!reportProgress(write.progress, write.progressPause, progress, cancellation)) {
              handler(platform::PlatformError{"keepframe", -1, "request cancelled"});
              return;
            }
            if (write.error) {
              // Partial bytes are written only alongside an error.
              if (!write.partial.empty()) writeBytes(destinationPath, write.partial);
              handler(write.error);
              return;
            }
            writeBytes(destinationPath, write.bytes);
            handler(std::nullopt);
          });
}

void FakePhotoLibrary::requestImageData(const PhotoAsset& asset, const platform::ImageRequestOptions& options,
                                        std::function<void(platform::ImageDataResult)> handler) {
  {
    std::lock_guard lock(mutex_);
    imageDataRequests_.push_back(options);
  }
  const FakeAsset& fake = assetFor(asset.handle);
  deliver(fake.imageDataDelivery, [handler = std::move(handler), result = fake.imageData] { handler(result); });
}

std::optional<std::string> FakePhotoLibrary::preferredFilenameExtension(const std::string& uniformTypeIdentifier) {
  auto found = extensions.find(uniformTypeIdentifier);
  // Unknown type identifiers have no extension.
  if (found == extensions.end()) return std::nullopt;
  return found->second;
}

bool FakePhotoLibrary::reverseGeocodingAvailable() { return geocodingAvailable; }

platform::CancelRequest FakePhotoLibrary::reverseGeocode(double, double,
                                                         std::function<void(platform::GeocodeResult)> handler) {
  deliver(geocodeDelivery, [handler = std::move(handler), answer = geocodeAnswer] { handler(answer); });
  // The returned cancel only counts calls; an answer already delivered or queued still arrives.
  return [this] {
    std::lock_guard lock(mutex_);
    ++geocodeCancels_;
  };
}

void FakePhotoLibrary::log(std::string_view message) {
  std::lock_guard lock(mutex_);
  logLines_.emplace_back(message);
}

ScopedFakeLibrary::ScopedFakeLibrary()
    : fake_(std::make_shared<FakePhotoLibrary>()), previous_(platform::installPhotoLibrary(fake_)) {}

ScopedFakeLibrary::~ScopedFakeLibrary() {
  // Runs before the members are destroyed, so the previous library is back in place before fake_
  // is released.
  platform::installPhotoLibrary(previous_);
  native::resetWaitTimeouts();
}

}  // namespace keepframe::testing
