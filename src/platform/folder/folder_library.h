#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder/executor.h"
#include "platform/folder/metadata/metadata.h"
#include "platform/folder/metadata/metadata_cache.h"
#include "platform/folder/stills/preview.h"
#include "platform/folder/walk/library_walk.h"
#include "platform/photo_library.h"

// The photo library on Linux: an ordinary directory of photos and videos.
//
// A directory holding media files directly is an album titled with its
// name; one whose subdirectories hold media is a folder of them (its own
// files form an album of the same title, listed first); media at the root
// form an album titled with the root's name, listed first. A directory
// that cannot be read is an album too, whose collection carries the reason
// (so its listing fails instead of its photos going missing). Companions that
// share a stem (case-insensitive) in one directory join one asset: a still
// and a movie make a Live Photo, a JPEG/HEIC and a RAW one photo with an
// alternate, an .aae file the edit's adjustment data. Identifiers derive
// from relative paths (see identifiers.h). What is read from inside files
// is kept in a metadata cache, so an unchanged library lists without
// opening a file.
namespace keepframe::platform::folder {

struct FolderLibraryOptions {
  std::string root;  // the library directory
  // The metadata cache database; empty keeps the cache in memory only.
  std::string cacheDatabasePath;
  // Reads one file's metadata; replaced by tests to count or fake reads.
  std::function<FileMetadata(const std::string& path, MediaKind kind)> readMetadata = readFileMetadata;
  // Where log lines go; empty: standard error.
  std::function<void(std::string_view)> logSink;
  // How the walk reads directories; replaced by tests to fail reads.
  DirectoryCalls directoryCalls;
  JpegScaling jpegScaling = JpegScaling::CoveringScale;
};

class FolderLibrary final : public PhotoLibrary {
 public:
  explicit FolderLibrary(FolderLibraryOptions options);
  ~FolderLibrary() override;

  AuthorizationStatus authorizationStatus() override;
  void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override;
  // Why the library cannot be read, as one line naming the folder and the
  // reason ("keepframe: photo library /x: not a directory"); none when it
  // can. Access is denied exactly when there is one.
  std::optional<std::string> accessProblem() const;

  std::vector<Collection> fetchAlbums() override;
  std::vector<Collection> fetchTopLevelUserCollections() override;
  std::vector<Collection> fetchCollectionsInFolder(const Collection& folder) override;
  void leaveOutBackupDestination(const std::string& dir) override;
  std::vector<std::string> skippedBackups() override;
  std::vector<Collection> fetchAssetCollections(const std::vector<std::string>& identifiers) override;

  std::vector<PhotoAsset> fetchAssetsInCollection(const Collection& album, const AssetFetchOptions& options) override;
  std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& identifiers) override;
  Probe<std::vector<PhotoResource>> assetResources(const PhotoAsset& asset) override;
  void requestContentEditingInput(const PhotoAsset& asset, const ContentEditingInputOptions& options,
                                  std::function<void(std::optional<ContentEditingInput>)> handler) override;

  void requestImage(const PhotoAsset& asset, ImageSize targetSize, ContentMode contentMode,
                    const ImageRequestOptions& options, std::function<void(ImageResult)> resultHandler) override;
  std::optional<std::string> jpegData(const Image& image, double compressionFactor) override;
  std::optional<std::string> imageData(const Image& image, const std::string& format,
                                       double compressionFactor) override;
  void writeResourceData(const PhotoResource& resource, const std::string& destinationPath,
                         const ResourceRequestOptions& options,
                         std::function<void(std::optional<PlatformError>)> completionHandler) override;
  void requestImageData(const PhotoAsset& asset, const ImageRequestOptions& options,
                        std::function<void(ImageDataResult)> resultHandler) override;

  std::optional<std::string> preferredFilenameExtension(const std::string& uniformTypeIdentifier) override;

  bool reverseGeocodingAvailable() override;
  CancelRequest reverseGeocode(double latitude, double longitude,
                               std::function<void(GeocodeResult)> completionHandler) override;

  void log(std::string_view message) override;

 private:
  struct Snapshot;
  struct AssetRef;

  // The current snapshot, walking the library first if there is none. The
  // reference, and pointers into the snapshot, stay valid until the same
  // thread asks again.
  const std::shared_ptr<const Snapshot>& snapshot();
  std::shared_ptr<const Snapshot> rewalk();
  std::optional<AssetRef> findAsset(const std::string& identifier);
  FileMetadata metadataOf(const std::string& relativeDir, const FileEntry& file);
  PhotoAsset describe(const std::string& relativeDir, const AssetFiles& files);
  std::string absolutePath(std::string_view relativePath) const;
  MetadataCache& cache();

  FolderLibraryOptions options_;
  std::mutex logMutex_;
  // Opened with the first walk, so that a command that never reads the
  // library never touches the cache.
  std::once_flag cacheOnce_;
  std::optional<MetadataCache> cache_;
  std::mutex snapshotMutex_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::optional<DirectoryIdentity> destination_;  // left out of every walk
  std::atomic<uint64_t> generation_{0};  // snapshot_'s
  // Last, so its threads are joined before anything they use goes away.
  Executor executor_;
};

}  // namespace keepframe::platform::folder
