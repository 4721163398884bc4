#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The operating system's photo library as the native bridge sees it.
//
// The interface offers what the bridge needs from the platform and nothing
// more: it hands out raw platform values (enumeration numbers, bit sets,
// optional texts, probes that may go unanswered) and leaves every rule of the
// bridge -- documents, value names, date text, file naming, skip checks,
// fallbacks, progress slots, time-outs -- to the native layer above it.
//
// Threads. Every method may be called from several threads at once. Methods
// that take a handler start a request and may return before the handler has
// run; the handler then runs on a thread of the library's choosing, at most
// once, possibly long after the request call returned (the caller may have
// given up waiting by then) or, for a library that never answers, not at
// all. Progress handlers may run any number of times before the completion
// handler, on any thread. The library keeps each handler alive until it has
// run (or until the library is destroyed).
namespace keepframe::platform {

// Authorisation as the platform reports it. Other numbers may arrive from a
// platform; the bridge treats everything but Authorized as refusal.
enum class AuthorizationStatus : int {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  Authorized = 3,
  Limited = 4,
};

// A property that is asked for by name at run time. The platform either
// answers with a value, does not answer (the object lacks the property, or
// it gave no value), or fails while answering (the platform raised an error,
// whose reason text is kept).
template <typename T>
struct Probe {
  enum class State { Unanswered, Failed, Answered };

  State state = State::Unanswered;
  T value{};
  std::string reason;  // only for Failed

  static Probe answered(T v) { return Probe{State::Answered, std::move(v), {}}; }
  static Probe failed(std::string why) { return Probe{State::Failed, T{}, std::move(why)}; }
  static Probe unanswered() { return Probe{}; }

  bool isAnswered() const { return state == State::Answered; }
  bool isFailed() const { return state == State::Failed; }
};

// An error object handed to a completion handler.
struct PlatformError {
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;  // may be empty: no description
};

// A moment in time.
using Date = std::chrono::system_clock::time_point;

enum class CollectionKind {
  Folder,  // a collection list: holds other collections
  Album,   // an asset collection: holds assets
  Other,   // any other kind of collection
};

// One collection as a fetch returned it.
struct Collection {
  std::string handle;  // the library's own reference; meaningful only to it
  CollectionKind kind = CollectionKind::Other;
  std::optional<std::string> localIdentifier;
  std::optional<std::string> localizedTitle;
  // Set by a library that cannot read the collection's contents, saying
  // why; its assets are then unknown, not absent.
  std::optional<std::string> readError;
};

struct Location {
  double latitude = 0;   // degrees, positive north
  double longitude = 0;  // degrees, positive east
  double altitude = 0;   // metres
  double horizontalAccuracy = 0;  // metres
};

// One asset as a fetch returned it: its plain properties, read once, and the
// cloud-state properties that must be probed.
struct PhotoAsset {
  std::string handle;  // the library's own reference; meaningful only to it
  std::optional<std::string> localIdentifier;

  int64_t mediaType = 0;              // 1 image, 2 video, 3 audio, other: unknown
  uint64_t mediaSubtypes = 0;         // bit set
  uint64_t sourceType = 0;            // bit set: 1 user library, 2 cloud shared, 4 iTunes synced
  int64_t playbackStyle = 0;          // 1 image ... 5 video looping, other: unknown
  uint64_t pixelWidth = 0;
  uint64_t pixelHeight = 0;
  double duration = 0;                // seconds; 0 for still images
  bool isFavorite = false;
  bool isHidden = false;
  bool representsBurst = false;
  uint64_t burstSelectionTypes = 0;   // bit set: 1 auto pick, 2 user pick
  std::optional<std::string> burstIdentifier;
  bool hasAdjustments = false;
  std::optional<Date> creationDate;
  std::optional<Date> modificationDate;
  std::optional<Location> location;

  // Probed by name. For cloudIdentifier, "no value" and the platform's null
  // object both count as Unanswered.
  Probe<bool> isCloudShared;
  Probe<std::string> cloudIdentifier;
  Probe<bool> isInCloud;
};

// One stored piece of an asset's data (the photo, a paired video, a RAW ...).
struct PhotoResource {
  std::string handle;  // the library's own reference; meaningful only to it
  int64_t type = 0;    // 1 photo, 2 video, ... 12 adjustment base video; other numbers possible
  std::optional<std::string> originalFilename;
  std::optional<std::string> uniformTypeIdentifier;
  Probe<bool> isLocallyAvailable;
  Probe<int64_t> fileSize;  // Unanswered also when the value is not a number
  // When the resource's file last changed; absent where the library does not
  // say (the system library's resources carry no date of their own).
  std::optional<Date> modificationDate;
};

// Which order a fetch of an album's assets returns.
enum class AssetOrder {
  Library,                // the library's own order
  CreationDateAscending,  // oldest first
};

struct AssetFetchOptions {
  AssetOrder order = AssetOrder::Library;
};

struct AdjustmentData {
  std::optional<std::string> formatIdentifier;
  std::optional<std::string> formatVersion;
};

// What is known about an asset's edit.
struct ContentEditingInput {
  std::optional<AdjustmentData> adjustmentData;  // absent: no adjustment data
  std::optional<std::string> fullSizeImagePath;  // the full-size image file, if any
};

struct ContentEditingInputOptions {
  bool networkAccessAllowed = false;
};

// Reports a request's download progress, 0.0 to 1.0.
using ProgressHandler = std::function<void(double progress)>;

// Lets the caller give up on a request it started. Once `requested` is set,
// the library stops the request's work at its next chance and removes what
// it wrote for it; the handler may still run (with an error, or with what
// was finished just before) or not at all.
struct RequestCancellation {
  std::atomic<bool> requested{false};

  void cancel() { requested.store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return requested.load(std::memory_order_relaxed); }
};

// A decoded image, opaque outside the library that produced it.
class Image {
 public:
  virtual ~Image() = default;
};

struct ImageSize {
  double width = 0;
  double height = 0;
};

enum class ContentMode : int { AspectFit = 0, AspectFill = 1 };
enum class DeliveryMode : int { Opportunistic = 0, HighQualityFormat = 1, FastFormat = 2 };
enum class ResizeMode : int { None = 0, Fast = 1, Exact = 2 };

// What an image's encoding carries of its asset's metadata (date, place,
// camera, description): nothing, everything, or everything but the place.
enum class EmbeddedMetadata : int { None = 0, All = 1, WithoutLocation = 2 };

struct ImageRequestOptions {
  DeliveryMode deliveryMode = DeliveryMode::Opportunistic;
  ResizeMode resizeMode = ResizeMode::Fast;
  bool networkAccessAllowed = false;
  // Asks the library to deliver before the request call returns; the caller
  // must still wait for the handler, as a library may deliver late anyway.
  bool synchronous = false;
  ProgressHandler progressHandler;  // may be empty
  std::shared_ptr<RequestCancellation> cancellation;  // may be null
  EmbeddedMetadata embeddedMetadata = EmbeddedMetadata::None;
};

// The result handler's arguments of an image request.
struct ImageResult {
  std::shared_ptr<const Image> image;  // null: no image came
  std::optional<PlatformError> error;  // the info dictionary's error entry
};

// The result handler's arguments of an image-data request.
struct ImageDataResult {
  std::optional<std::string> data;              // the encoded image bytes
  std::optional<std::string> dataUTI;           // their type identifier
  int orientation = 0;                          // EXIF orientation number
  std::optional<PlatformError> error;           // the info dictionary's error entry
};

struct ResourceRequestOptions {
  bool networkAccessAllowed = false;
  ProgressHandler progressHandler;  // may be empty
  std::shared_ptr<RequestCancellation> cancellation;  // may be null
};

struct MapAddress {
  std::optional<std::string> fullAddress;
  std::optional<std::string> shortAddress;
  // The address's parts, where the platform gives them separately.
  std::optional<std::string> locality;            // city or town
  std::optional<std::string> administrativeArea;  // state, province, region
  std::optional<std::string> country;
  std::optional<std::string> countryCode;         // ISO 3166-1 alpha-2
};

struct MapItem {
  std::optional<std::string> name;
  std::optional<MapAddress> address;
};

// The completion handler's arguments of a reverse-geocoding request.
struct GeocodeResult {
  std::vector<MapItem> mapItems;  // may be empty
  std::optional<PlatformError> error;
};

// Stops a request that is still running; harmless once it has finished.
using CancelRequest = std::function<void()>;

class PhotoLibrary {
 public:
  virtual ~PhotoLibrary() = default;

  // --- Authorisation ---
  virtual AuthorizationStatus authorizationStatus() = 0;
  // Asks the user; the handler receives the decision.
  virtual void requestAuthorization(std::function<void(AuthorizationStatus)> handler) = 0;

  // --- Collections ---
  // Every user album (not smart albums, not folders), in library order.
  virtual std::vector<Collection> fetchAlbums() = 0;
  // The top level of the folder/album hierarchy: folders and albums mixed.
  virtual std::vector<Collection> fetchTopLevelUserCollections() = 0;
  // Leaves `dir`, the directory a run writes its backup into, out of every
  // later listing, whatever it holds; "" leaves nothing out. A library
  // that holds no directories of the user's has nothing to leave out.
  virtual void leaveOutBackupDestination(const std::string& dir) { (void)dir; }
  // The directories of the library that hold a backup (other than the one
  // left out above) and were left out of the listings, by path.
  virtual std::vector<std::string> skippedBackups() { return {}; }
  // A folder's direct children, in library order; empty for anything else.
  virtual std::vector<Collection> fetchCollectionsInFolder(const Collection& folder) = 0;
  // Albums of every kind (smart albums included, never folders) whose local
  // identifier is one of `identifiers`.
  virtual std::vector<Collection> fetchAssetCollections(const std::vector<std::string>& identifiers) = 0;

  // --- Assets ---
  // The assets of an album in the requested order; empty for anything else.
  virtual std::vector<PhotoAsset> fetchAssetsInCollection(const Collection& album,
                                                          const AssetFetchOptions& options) = 0;
  // Assets whose local identifier is one of `identifiers`.
  virtual std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& identifiers) = 0;
  // The asset's resources in the library's order. Unanswered: the platform
  // gave no list; Failed: it raised an error while listing.
  virtual Probe<std::vector<PhotoResource>> assetResources(const PhotoAsset& asset) = 0;

  // The asset's content-editing input (absent when the library has none).
  virtual void requestContentEditingInput(const PhotoAsset& asset, const ContentEditingInputOptions& options,
                                          std::function<void(std::optional<ContentEditingInput>)> handler) = 0;

  // --- Rendering and data ---
  // Renders the asset fitted to `targetSize` according to `contentMode`.
  virtual void requestImage(const PhotoAsset& asset, ImageSize targetSize, ContentMode contentMode,
                            const ImageRequestOptions& options, std::function<void(ImageResult)> resultHandler) = 0;
  // Encodes an image this library delivered as JPEG at a compression factor
  // between 0 and 1; absent when it cannot be encoded.
  virtual std::optional<std::string> jpegData(const Image& image, double compressionFactor) = 0;
  // The same in the named format ("jpeg", "png", "heic", "webp"); a library
  // that encodes only JPEG answers nothing for the others.
  virtual std::optional<std::string> imageData(const Image& image, const std::string& format,
                                               double compressionFactor) {
    if (format == "jpeg") return jpegData(image, compressionFactor);
    return std::nullopt;
  }
  // Streams a resource's bytes into a new file at `destinationPath`; the
  // handler receives the error, or nothing on success. A failed write may
  // leave a partial file; a cancelled one should not.
  virtual void writeResourceData(const PhotoResource& resource, const std::string& destinationPath,
                                 const ResourceRequestOptions& options,
                                 std::function<void(std::optional<PlatformError>)> completionHandler) = 0;
  // The asset's current image data and its type.
  virtual void requestImageData(const PhotoAsset& asset, const ImageRequestOptions& options,
                                std::function<void(ImageDataResult)> resultHandler) = 0;

  // --- Types ---
  // The preferred file-name extension (without a dot) of a uniform type
  // identifier; absent when the type is unknown or has none.
  virtual std::optional<std::string> preferredFilenameExtension(const std::string& uniformTypeIdentifier) = 0;

  // --- Reverse geocoding ---
  // Whether this system can reverse-geocode at all.
  virtual bool reverseGeocodingAvailable() = 0;
  // Asks for the map items at a position (degrees, passed on unchanged).
  virtual CancelRequest reverseGeocode(double latitude, double longitude,
                                       std::function<void(GeocodeResult)> completionHandler) = 0;

  // --- Logging ---
  // The system log call; the message also appears on standard error.
  virtual void log(std::string_view message) = 0;
};

// The process's photo library. Start-up installs the platform's library;
// tests install fakes. Until something is installed, an empty library that
// refuses access (status Restricted) stands in; installing null puts it
// back. Installing returns the previous library. Calls already running keep the library they started
// with, so a swap never pulls a library out from under them.
std::shared_ptr<PhotoLibrary> installPhotoLibrary(std::shared_ptr<PhotoLibrary> library);
std::shared_ptr<PhotoLibrary> photoLibrary();

}  // namespace keepframe::platform
