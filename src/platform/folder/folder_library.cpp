/*
 * Presents a directory tree on disk as a photo library. A walk of the root becomes an immutable
 * Snapshot that indexes albums, folders and assets by identifier, and listing, resource and
 * request calls look assets up in the current snapshot. File metadata comes from a MetadataCache,
 * opened on first use and keyed by relative path, size and modification time. The cache reads a
 * file only when it has no matching record. Rendering, data reads, copies and geocoding run on the
 * Executor and answer through handlers. Each published snapshot gets a generation number, and
 * thread-local references compare against it to notice a newer walk.
 */
#include "platform/folder/folder_library.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <future>
#include <iostream>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "platform/folder/file_copy.h"
#include "platform/folder/geocoding/geocoder.h"
#include "platform/folder/metadata/render.h"
#include "platform/folder/safe_open.h"
#include "platform/folder/stills/preview_metadata.h"
#include "platform/folder/walk/identifiers.h"
#include "platform/folder/walk/library_walk.h"

namespace keepframe::platform::folder {

// Resource type numbers of the platform's vocabulary.
namespace resource_type {
// These are the type values that assetResources gives each file of an asset.
constexpr int64_t kPhoto = 1, kVideo = 2, kAudio = 3, kAlternatePhoto = 4, kAdjustmentData = 7, kPairedVideo = 9;
// No platform type stands for another program's sidecar; a number past them.
constexpr int64_t kSidecar = 100;
}

namespace {

// A point with no city within this radius produces a result with no map items.
constexpr double kGeocodeRadiusKm = 50;
// More than the export workers that may wait on requests at once.
constexpr size_t kMaxRequestThreads = 32;

// Nanoseconds are cast down to Date's own tick, so any finer part is dropped.
Date dateFromNanos(int64_t nanos) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nanos)));
}

Collection albumCollection(const LibraryDir& dir) {
  // The identifier comes from the relative path, so the same directory gets the same handle in
  // every walk. It fills both identifier positions of the Collection.
  std::string id = albumIdentifier(dir.relativePath);
  std::optional<std::string> readError;
  if (dir.readError) readError = toValidUtf8(*dir.readError);
  return Collection{id, CollectionKind::Album, id, toValidUtf8(dir.name), std::move(readError)};
}

// A directory as a node of the hierarchy: a folder when it has
// subdirectories with media, else an album.
Collection nodeCollection(const LibraryDir& dir) {
  // A folder gets no read error, because only albums carry one.
  if (dir.children.empty()) return albumCollection(dir);
  std::string id = folderIdentifier(dir.relativePath);
  return Collection{id, CollectionKind::Folder, id, toValidUtf8(dir.name), std::nullopt};
}

PlatformError platformError(const Error& error) {
  // The record's errno is passed on when it is set. Otherwise the code is -1; for example, ENOENT
  // gives 2 and a non-system error gives -1.
  return PlatformError{"keepframe", error.sysErrno != 0 ? error.sysErrno : -1, error.message};
}

// A request given up on before its work began.
PlatformError cancelledError() { return PlatformError{"keepframe", -1, "request cancelled"}; }

bool isCancelled(const std::shared_ptr<RequestCancellation>& cancellation) {
  // A null cancellation counts as never cancelled.
  return cancellation && cancellation->isCancelled();
}

}  // namespace

// Both pointers point into a snapshot's root, so an AssetRef is only usable while that snapshot is
// alive.
struct FolderLibrary::AssetRef {
  const LibraryDir* dir = nullptr;
  const AssetFiles* files = nullptr;
};

// One walk of the library with lookups by identifier. Pointers into `root`
// (and views of its identifiers) stay valid because a snapshot is never
// changed once built.
struct FolderLibrary::Snapshot {
  // This tree owns every directory and file entry that the other members point to.
  LibraryDir root;
  std::vector<const LibraryDir*> albums;  // walk order, depth first
  std::unordered_map<std::string, const LibraryDir*> albumsById;
  std::unordered_map<std::string, const LibraryDir*> foldersById;
  // In order of identifier: a hash map's nodes and buckets would take more
  // than twice the room for every asset of the library, and a lookup is a
  // binary search of a few dozen comparisons.
  std::vector<std::pair<std::string_view, AssetRef>> assetsById;
  std::vector<std::string> skippedBackups;  // by path, in walk order
  // Compared against the cache's record count in rewalk to decide whether to prune the cache.
  size_t fileCount = 0;  // main files and companions
  uint64_t generation = 0;  // 0 until published as the library's snapshot

  // Must run once root is in place, because asset() depends on the sort done here.
  void build() {
    index(root);
    // Stable, so that of two assets with one identifier the first walked is found.
    std::stable_sort(assetsById.begin(), assetsById.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // This is a binary search over the sorted vector. Example: with identifiers "a", "b", "b",
  // lower_bound lands on the first "b", the one walked first.
  const AssetRef* asset(std::string_view identifier) const {
    auto it = std::lower_bound(assetsById.begin(), assetsById.end(), identifier,
                               [](const auto& entry, std::string_view id) { return entry.first < id; });
    return it != assetsById.end() && it->first == identifier ? &it->second : nullptr;
  }

  // Indexing is pre-order. A directory with children is indexed as a folder, and it may also be an
  // album if formsAlbum accepts it.
  void index(const LibraryDir& dir) {
    if (formsAlbum(dir)) {
      albums.push_back(&dir);
      albumsById.emplace(albumIdentifier(dir.relativePath), &dir);
    }
    if (!dir.children.empty()) foldersById.emplace(folderIdentifier(dir.relativePath), &dir);
    for (const auto& asset : dir.assets) {
      assetsById.emplace_back(asset.identifier, AssetRef{&dir, &asset});
      // Counts the main file plus each companion present. Example: a live photo with an edit file
      // counts 3.
      fileCount += 1 + (asset.pairedVideo != nullptr) + (asset.alternatePhoto != nullptr) +
                   (asset.adjustment != nullptr) + (asset.sidecar != nullptr);
    }
    for (const auto& child : dir.children) index(child);
  }

  // The relative path of every file.
  std::unordered_set<std::string> filePaths() const {
    std::unordered_set<std::string> paths;
    for (const auto& [id, ref] : assetsById) {
      for (const auto* file :
           {&ref.files->pairedVideo, &ref.files->alternatePhoto, &ref.files->adjustment, &ref.files->sidecar}) {
        if (*file) paths.insert(joinRelative(ref.dir->relativePath, (*file)->name));
      }
      paths.insert(joinRelative(ref.dir->relativePath, ref.files->main.name));
    }
    return paths;
  }
};

// The request pool is capped at kMaxRequestThreads, and callers that give no metadata reader get
// readFileMetadata.
FolderLibrary::FolderLibrary(FolderLibraryOptions options)
    : options_(std::move(options)), executor_(kMaxRequestThreads) {
  if (!options_.readMetadata) options_.readMetadata = readFileMetadata;
}

FolderLibrary::~FolderLibrary() = default;

MetadataCache& FolderLibrary::cache() {
  // call_once opens the database exactly once, even when rewalk's background task and a request
  // thread ask at the same time.
  std::call_once(cacheOnce_, [this] {
    cache_.emplace(options_.cacheDatabasePath, [this](const std::string& message) { log(message); });
  });
  return *cache_;
}

std::string FolderLibrary::absolutePath(std::string_view relativePath) const {
  return joinRelative(options_.root, relativePath);
}

// --- Authorisation ---

std::optional<std::string> FolderLibrary::accessProblem() const {
  // An empty root means no library path was configured.
  if (options_.root.empty()) return "keepframe: no photo library: KEEPFRAME_LIBRARY and HOME are both unset";
  // Opening the root as a directory is the whole test of access; the handle is closed at once.
  DIR* dir = opendir(options_.root.c_str());
  if (!dir) return "keepframe: photo library " + options_.root + ": " + errnoText(errno);
  closedir(dir);
  return std::nullopt;
}

AuthorizationStatus FolderLibrary::authorizationStatus() {
  return accessProblem() ? AuthorizationStatus::Denied : AuthorizationStatus::Authorized;
}

void FolderLibrary::requestAuthorization(std::function<void(AuthorizationStatus)> handler) {
  // The handler is called before this returns, on the caller's thread.
  handler(authorizationStatus());
}

// --- The walk ---

const std::shared_ptr<const FolderLibrary::Snapshot>& FolderLibrary::snapshot() {
  // Each thread holds its own reference to the current snapshot and takes a
  // new one only when a walk has replaced it: listing threads ask for the
  // snapshot for every asset, and copying one shared reference would have
  // them contend on its count every time.
  thread_local std::shared_ptr<const Snapshot> held;
  // Generation 0 marks a snapshot that is unpublished or has been invalidated, so such a snapshot
  // is never reused here.
  if (held && held->generation != 0 && held->generation == generation_.load(std::memory_order_acquire)) {
    return held;
  }
  std::shared_ptr<const Snapshot> current;
  {
    std::lock_guard lock(snapshotMutex_);
    current = snapshot_;
  }
  // With nothing published, the calling thread does the walk itself.
  held = current ? std::move(current) : rewalk();
  return held;
}

std::shared_ptr<const FolderLibrary::Snapshot> FolderLibrary::rewalk() {
  auto fresh = std::make_shared<Snapshot>();
  // The cache loads while the walk runs: one waits on the database, the
  // other on directories.
  std::future<void> cacheLoaded = std::async(std::launch::async, [this] { cache(); });
  WalkLeaveOut leaveOut;
  {
    std::lock_guard lock(snapshotMutex_);
    // The destination is copied under the lock, so the walk itself runs without holding it.
    leaveOut.destination = destination_;
  }
  leaveOut.backupSkipped = [&fresh](const std::string& dir) { fresh->skippedBackups.push_back(dir); };
  auto walked = walkLibrary(
      options_.root, [this](const std::string& message) { log(message); }, options_.directoryCalls, leaveOut);
  // A failed walk returns an empty snapshot with generation 0. It is never published, so the next
  // call walks again.
  if (!walked) return fresh;  // no library to read; the next call tries again
  fresh->root = std::move(*walked);
  fresh->build();
  // The cache must be loaded before its size is compared with the file count.
  cacheLoaded.wait();
  // More records than files means some files are gone: forget them.
  if (cache().size() > fresh->fileCount) cache().retainOnly(fresh->filePaths());
  // Numbered across all libraries, so a thread's held snapshot of another
  // library never passes for this one's.
  static std::atomic<uint64_t> lastGeneration{0};
  fresh->generation = ++lastGeneration;
  std::lock_guard lock(snapshotMutex_);
  // The snapshot and its generation are published together, so a thread that sees the new number
  // also finds this snapshot.
  snapshot_ = fresh;
  generation_.store(fresh->generation, std::memory_order_release);
  return fresh;
}

std::optional<FolderLibrary::AssetRef> FolderLibrary::findAsset(const std::string& identifier) {
  const auto& snap = snapshot();
  // Returns a copy of the reference, whose pointers still point into the snapshot.
  if (const AssetRef* ref = snap->asset(identifier)) return *ref;
  return std::nullopt;
}

// --- Collections ---

std::vector<Collection> FolderLibrary::fetchAlbums() {
  const auto& snap = snapshot();
  std::vector<Collection> out;
  // Albums are listed in walk order, depth first.
  for (const auto* dir : snap->albums) out.push_back(albumCollection(*dir));
  return out;
}

std::vector<Collection> FolderLibrary::fetchTopLevelUserCollections() {
  const auto& snap = snapshot();
  std::vector<Collection> out;
  // The root is listed as an album when it qualifies, ahead of its subdirectories.
  if (formsAlbum(snap->root)) out.push_back(albumCollection(snap->root));
  for (const auto& child : snap->root.children) out.push_back(nodeCollection(child));
  return out;
}

void FolderLibrary::leaveOutBackupDestination(const std::string& dir) {
  std::optional<DirectoryIdentity> identity = directoryIdentity(dir);
  std::lock_guard lock(snapshotMutex_);
  // When the identity is unchanged, the current snapshot is still good.
  if (identity == destination_) return;
  destination_ = identity;
  // A walk that took it in is of no use now: the next asks for another.
  snapshot_.reset();
  // Zeroing the generation makes every thread's held check fail, so each one fetches again.
  generation_.store(0, std::memory_order_release);
}

std::vector<std::string> FolderLibrary::skippedBackups() { return snapshot()->skippedBackups; }

std::vector<Collection> FolderLibrary::fetchCollectionsInFolder(const Collection& folder) {
  const auto& snap = snapshot();
  // An unknown or stale handle yields an empty list rather than an error.
  auto it = snap->foldersById.find(folder.handle);
  if (it == snap->foldersById.end()) return {};
  const LibraryDir& dir = *it->second;
  std::vector<Collection> out;
  if (formsAlbum(dir)) out.push_back(albumCollection(dir));
  for (const auto& child : dir.children) out.push_back(nodeCollection(child));
  return out;
}

std::vector<Collection> FolderLibrary::fetchAssetCollections(const std::vector<std::string>& identifiers) {
  // The result follows walk order, not the order asked for, and each album appears at most once.
  std::unordered_set<std::string> wanted(identifiers.begin(), identifiers.end());
  const auto& snap = snapshot();
  std::vector<Collection> out;
  for (const auto* dir : snap->albums) {
    if (wanted.count(albumIdentifier(dir->relativePath))) out.push_back(albumCollection(*dir));
  }
  return out;
}

// --- Assets ---

FileMetadata FolderLibrary::metadataOf(const std::string& relativeDir, const FileEntry& file) {
  // File kinds that carry no metadata get a default record without touching the disk.
  if (!carriesMetadata(file.kind)) return {};
  std::string relative = joinRelative(relativeDir, file.name);
  std::string path = absolutePath(relative);
  // The ctime is computed lazily, so a cache hit that does not need it skips the stat.
  auto ctime = [&] { return statusChangeNanos(path); };
  if (auto cached = cache().lookup(relative, file.size, file.mtimeNanos, ctime)) return *cached;
  // The ctime taken before the read is the one stored with the record.
  int64_t ctimeBefore = ctime();
  FileMetadata metadata = options_.readMetadata(path, file.kind);
  cache().store(relative, file.size, file.mtimeNanos, metadata, ctimeBefore);
  return metadata;
}

PhotoAsset FolderLibrary::describe(const std::string& relativeDir, const AssetFiles& files) {
  FileMetadata meta = metadataOf(relativeDir, files.main);
  // Read now so that the edit information of a listing comes from the cache.
  if (files.adjustment) metadataOf(relativeDir, *files.adjustment);

  PhotoAsset asset;
  asset.handle = files.identifier;
  asset.localIdentifier = files.identifier;
  // Example: a video gets mediaType 2 and playbackStyle 4, while a photo with a paired video gets
  // mediaType 1, style 3 and subtype 8.
  switch (files.main.kind) {
    case MediaKind::Video:
      asset.mediaType = 2;
      asset.playbackStyle = 4;
      asset.mediaSubtypes = meta.mediaSubtypes;
      break;
    case MediaKind::Audio:
      asset.mediaType = 3;
      asset.playbackStyle = 0;
      break;
    default:
      asset.mediaType = 1;
      asset.playbackStyle = files.pairedVideo ? 3 : 1;  // live photo : image
      asset.mediaSubtypes = files.pairedVideo ? 8 : 0;  // photoLive
      break;
  }
  asset.sourceType = 1;  // userLibrary
  asset.pixelWidth = meta.pixelWidth;
  asset.pixelHeight = meta.pixelHeight;
  asset.duration = meta.durationSeconds;
  asset.isFavorite = meta.favorite;
  asset.hasAdjustments = files.adjustment != nullptr;
  asset.modificationDate = dateFromNanos(files.main.mtimeNanos);
  auto created = creationInstant(meta);
  // With no creation instant in the metadata, the file's modification time stands in for the
  // creation date.
  asset.creationDate = created ? Date(std::chrono::seconds(*created)) : *asset.modificationDate;
  asset.location = meta.location;
  // Every file here is local, so both cloud probes answer false.
  asset.isCloudShared = Probe<bool>::answered(false);
  asset.isInCloud = Probe<bool>::answered(false);
  return asset;
}

std::vector<PhotoAsset> FolderLibrary::fetchAssetsInCollection(const Collection& album,
                                                               const AssetFetchOptions& options) {
  const auto& snap = snapshot();
  auto it = snap->albumsById.find(album.handle);
  if (it == snap->albumsById.end()) return {};
  const LibraryDir& dir = *it->second;
  std::vector<PhotoAsset> described;
  described.reserve(dir.assets.size());
  // hold and release bracket the loop, so the directory's records can be fetched together.
  cache().hold(dir.relativePath);  // the directory's records in one query
  for (const auto& files : dir.assets) described.push_back(describe(dir.relativePath, files));
  cache().release(dir.relativePath);
  // Any order other than ascending creation date returns the assets in walk order.
  if (options.order != AssetOrder::CreationDateAscending) return described;
  // Positions are sorted rather than the large records themselves.
  std::vector<size_t> order(described.size());
  std::iota(order.begin(), order.end(), 0);
  // The sort is stable, so assets with equal dates keep walk order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return described[a].creationDate < described[b].creationDate; });
  std::vector<PhotoAsset> out;
  out.reserve(described.size());
  for (size_t i : order) out.push_back(std::move(described[i]));
  return out;
}

std::vector<PhotoAsset> FolderLibrary::fetchAssets(const std::vector<std::string>& identifiers) {
  std::shared_ptr<const Snapshot> snap = snapshot();
  // An identifier the walk has not seen may name a file added since.
  bool missing = std::any_of(identifiers.begin(), identifiers.end(),
                             [&](const std::string& id) { return !snap->asset(id); });
  // At most one rewalk happens per call. Identifiers still unknown after it are skipped.
  if (missing) snap = rewalk();
  std::vector<PhotoAsset> out;
  std::unordered_set<std::string> seen;
  for (const auto& id : identifiers) {
    const AssetRef* ref = snap->asset(id);
    // A repeated identifier is described only once.
    if (!ref || !seen.insert(id).second) continue;
    out.push_back(describe(ref->dir->relativePath, *ref->files));
  }
  // Writes out any records the describe calls stored.
  cache().flush();
  return out;
}

Probe<std::vector<PhotoResource>> FolderLibrary::assetResources(const PhotoAsset& asset) {
  auto ref = findAsset(asset.handle);
  // An unknown asset is answered with an empty list rather than left unanswered.
  if (!ref) return Probe<std::vector<PhotoResource>>::answered({});
  const AssetFiles& files = *ref->files;
  std::vector<PhotoResource> resources;
  auto add = [&](const FileEntry& file, int64_t type) {
    PhotoResource resource;
    resource.handle = joinRelative(ref->dir->relativePath, file.name);
    resource.type = type;
    resource.originalFilename = toValidUtf8(file.name);
    resource.uniformTypeIdentifier = typeIdentifierForName(file.name);
    resource.isLocallyAvailable = Probe<bool>::answered(true);
    resource.fileSize = Probe<int64_t>::answered(file.size);
    resource.modificationDate = dateFromNanos(file.mtimeNanos);
    resources.push_back(std::move(resource));
  };
  // Any main kind other than video or audio, raw included, is typed as a photo.
  int64_t mainType = files.main.kind == MediaKind::Video   ? resource_type::kVideo
                     : files.main.kind == MediaKind::Audio ? resource_type::kAudio
                                                           : resource_type::kPhoto;
  // Resources come out in a fixed order: main, alternate photo, paired video, adjustment data,
  // then sidecar.
  add(files.main, mainType);
  if (files.alternatePhoto) add(*files.alternatePhoto, resource_type::kAlternatePhoto);
  if (files.pairedVideo) add(*files.pairedVideo, resource_type::kPairedVideo);
  if (files.adjustment) add(*files.adjustment, resource_type::kAdjustmentData);
  if (files.sidecar) add(*files.sidecar, resource_type::kSidecar);
  return Probe<std::vector<PhotoResource>>::answered(std::move(resources));
}

// Answered at once: everything it needs was read (or cached) by the listing.
void FolderLibrary::requestContentEditingInput(const PhotoAsset& asset, const ContentEditingInputOptions&,
                                               std::function<void(std::optional<ContentEditingInput>)> handler) {
  auto ref = findAsset(asset.handle);
  if (!ref) {
    handler(std::nullopt);
    return;
  }
  const AssetFiles& files = *ref->files;
  ContentEditingInput input;
  if (files.adjustment) {
    FileMetadata edit = metadataOf(ref->dir->relativePath, *files.adjustment);
    cache().flush();
    input.adjustmentData = AdjustmentData{edit.formatIdentifier, edit.formatVersion};
  }
  // A full-size image path is given only for stills, never for video or audio.
  if (files.main.kind == MediaKind::Image || files.main.kind == MediaKind::Raw) {
    input.fullSizeImagePath = absolutePath(joinRelative(ref->dir->relativePath, files.main.name));
  }
  handler(std::move(input));
}

// --- Rendering and data ---

void FolderLibrary::requestImage(const PhotoAsset& asset, ImageSize targetSize, ContentMode contentMode,
                                 const ImageRequestOptions& options, std::function<void(ImageResult)> resultHandler) {
  auto ref = findAsset(asset.handle);
  const MediaKind kind = ref ? ref->files->main.kind : MediaKind::None;
  // An unknown asset takes kind None and is refused here along with audio.
  if (kind != MediaKind::Image && kind != MediaKind::Raw && kind != MediaKind::Video) {
    resultHandler(ImageResult{nullptr, PlatformError{"keepframe", -1, "no image for this asset"}});
    return;
  }
  std::string path = absolutePath(joinRelative(ref->dir->relativePath, ref->files->main.name));
  // The listing's reading of the date and place, so a preview is dated as
  // the asset lists.
  std::optional<FileMetadata> listed;
  // Metadata is read on the caller's thread before queueing, so the task itself touches only the
  // file.
  if (options.embeddedMetadata != EmbeddedMetadata::None) {
    listed = metadataOf(ref->dir->relativePath, ref->files->main);
    cache().flush();
  }
  // The promise lets a synchronous request wait for the handler to finish, whichever thread runs
  // it.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Everything the task uses is captured by value, because it may run after this call has
  // returned.
  executor_.run([path, kind, targetSize, contentMode, scaling = options_.jpegScaling, handler = std::move(resultHandler),
                 done, cancellation = options.cancellation, listed = std::move(listed),
                 withLocation = options.embeddedMetadata == EmbeddedMetadata::All] {
    // Given up on before it started: the render would be thrown away.
    if (isCancelled(cancellation)) {
      handler(ImageResult{nullptr, cancelledError()});
      done->set_value();
      return;
    }
    auto rendered = renderFile(path, kind, targetSize, contentMode, scaling);
    // The pixels are wrapped with metadata only when the listing's metadata was asked for and the
    // render succeeded.
    if (rendered && listed) {
      rendered = std::shared_ptr<const Image>(
          std::make_shared<TaggedImage>(*rendered, previewMetadataFor(path, kind, *listed, withLocation)));
    }
    if (rendered) {
      handler(ImageResult{*rendered, std::nullopt});
    } else {
      handler(ImageResult{nullptr, platformError(rendered.error())});
    }
    done->set_value();
  });
  if (options.synchronous) finished.wait();
}

std::optional<std::string> FolderLibrary::jpegData(const Image& image, double compressionFactor) {
  return imageData(image, "jpeg", compressionFactor);
}

std::optional<std::string> FolderLibrary::imageData(const Image& image, const std::string& format,
                                                    double compressionFactor) {
  // A TaggedImage is encoded from its bare pixels, and its metadata is embedded afterwards.
  const auto* tagged = dynamic_cast<const TaggedImage*>(&image);
  std::optional<std::string> encoded =
      encodeImage(tagged ? tagged->pixels() : image, format, static_cast<int>(std::lround(compressionFactor * 100)));
  if (!encoded || !tagged) return encoded;
  Result<std::string> embedded = embedPreviewMetadata(*encoded, format, tagged->metadata());
  // The picture is the backup; a preview whose metadata cannot be written
  // is still kept, without it, and the reason logged.
  if (!embedded) {
    log(embedded.error().message);
    return encoded;
  }
  return std::move(*embedded);
}

void FolderLibrary::writeResourceData(const PhotoResource& resource, const std::string& destinationPath,
                                      const ResourceRequestOptions& options,
                                      std::function<void(std::optional<PlatformError>)> completionHandler) {
  // The copy runs on the pool, and cancellation is asked about before each piece it copies.
  executor_.run([source = absolutePath(resource.handle), destinationPath, progress = options.progressHandler,
                 cancellation = options.cancellation, handler = std::move(completionHandler)] {
    auto copied =
        copyFileWithProgress(source, destinationPath, progress, [&cancellation] { return isCancelled(cancellation); });
    handler(copied ? std::nullopt : std::optional(platformError(copied.error())));
  });
}

void FolderLibrary::requestImageData(const PhotoAsset& asset, const ImageRequestOptions& options,
                                     std::function<void(ImageDataResult)> resultHandler) {
  auto ref = findAsset(asset.handle);
  if (!ref) {
    ImageDataResult result;
    result.error = PlatformError{"keepframe", -1, "asset not found"};
    resultHandler(std::move(result));
    return;
  }
  const FileEntry& main = ref->files->main;
  // The orientation comes from the cached listing metadata, read before queueing.
  int orientation = metadataOf(ref->dir->relativePath, main).orientation;
  cache().flush();
  executor_.run([path = absolutePath(joinRelative(ref->dir->relativePath, main.name)), type = typeIdentifierForName(main.name),
                 orientation, cancellation = options.cancellation, handler = std::move(resultHandler)] {
    ImageDataResult result;
    if (isCancelled(cancellation)) {
      result.error = cancelledError();
      handler(std::move(result));
      return;
    }
    auto file = openRegularFile(path);
    // An open failure and a read failure both end up in the same error field.
    auto data = file ? file->readAll() : Result<std::string>(file.error());
    if (data) {
      result.data = std::move(*data);
      result.dataUTI = type;
      result.orientation = orientation;
    } else {
      result.error = platformError(data.error());
    }
    handler(std::move(result));
  });
}

// --- Types, places, log ---

std::optional<std::string> FolderLibrary::preferredFilenameExtension(const std::string& uniformTypeIdentifier) {
  return preferredExtensionForType(uniformTypeIdentifier);
}

bool FolderLibrary::reverseGeocodingAvailable() { return cityDatabaseAvailable(); }

CancelRequest FolderLibrary::reverseGeocode(double latitude, double longitude,
                                            std::function<void(GeocodeResult)> completionHandler) {
  executor_.run([latitude, longitude, handler = std::move(completionHandler)] {
    GeocodeResult result;
    if (auto city = nearestCity(latitude, longitude, kGeocodeRadiusKm)) {
      MapItem item;
      item.name = city->name;
      MapAddress address;
      std::string full = city->name;
      // Example: Lyon, Auvergne-Rhône-Alpes, France gives "Lyon, Auvergne-Rhône-Alpes, France". A
      // region or country that is empty or equal to the city name is skipped.
      for (const auto* part : {&city->region, &city->country}) {
        if (!part->empty() && *part != city->name) full += ", " + *part;
      }
      address.fullAddress = full;
      address.locality = city->name;
      if (!city->region.empty()) address.administrativeArea = city->region;
      if (!city->country.empty()) address.country = city->country;
      if (!city->countryCode.empty()) address.countryCode = city->countryCode;
      item.address = std::move(address);
      result.mapItems.push_back(std::move(item));
    }
    handler(std::move(result));
  });
  // The lookup takes microseconds; there is nothing worth stopping.
  return [] {};
}

void FolderLibrary::log(std::string_view message) {
  // The lock serialises messages from every thread, whether they go to the sink or to stderr.
  std::lock_guard lock(logMutex_);
  if (options_.logSink) {
    options_.logSink(message);
  } else {
    std::cerr << message << '\n' << std::flush;
  }
}

}  // namespace keepframe::platform::folder
