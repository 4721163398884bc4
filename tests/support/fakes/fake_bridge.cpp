/*
 * Serves a Bridge from public fields that a test fills in first, and a listing returns its error
 * field instead when that field is set. Export builds an ExportCall from the request and passes it
 * to exportAsset, which records it and writes a small file unless onExport takes over. The mutex
 * guards the recorded calls, the backup directories and the progress slots, which other threads
 * read or reset. The call counters are atomics, and the setup fields are read without a lock.
 */
#include "support/fakes/fake_bridge.h"

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe::testing {

// Feeds ListAlbums, the top level of ListTree and ListAssets at once; a second call with the same
// id replaces its assets but adds a second album and a second tree node.
void FakeBridge::addAlbum(const std::string& id, const std::string& title, std::vector<Asset> assets) {
  albums.push_back({id, title});
  tree.push_back({id, title, "album", {}});
  assetsByAlbum[id] = std::move(assets);
}

std::vector<ExportCall> FakeBridge::exportCalls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Result<ExportResult> FakeBridge::writeSampleFile(const ExportCall& call, const std::string& filename) {
  // For asset "a1" the content is "data of a1", so Size is 10; a failed write is returned as the
  // error.
  std::string content = "data of " + call.assetID;
  if (auto written = fs::writeFile(paths::join({call.outputDir, filename}), content, 0644); !written) {
    return written.error();
  }
  ExportResult result;
  result.Filename = filename;
  result.Size = static_cast<int64_t>(content.size());
  result.Cloud = "local";
  return result;
}

Result<void> FakeBridge::RequestAccess() {
  ++requestAccessCalls_;
  // onRequestAccess wins over accessError, and the call is counted either way.
  if (onRequestAccess) return onRequestAccess();
  if (accessError) return *accessError;
  return {};
}

Result<std::vector<Album>> FakeBridge::ListAlbums() {
  if (albumsError) return *albumsError;
  return albums;
}

Result<AssetList> FakeBridge::ListAssets(const std::string& albumID) {
  ++listAssetsCalls_;
  // The listing error is checked first, so an album can fail even when it has assets.
  if (auto failure = assetErrors.find(albumID); failure != assetErrors.end()) return failure->second;
  auto found = assetsByAlbum.find(albumID);
  if (found == assetsByAlbum.end()) return Error{"album not found"};
  return AssetList{found->second, static_cast<int64_t>(found->second.size())};
}

Result<CollectionTree> FakeBridge::ListTree(const std::string& backupDir) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the error check, so failing listings show up in treeBackupDirs too.
    treeBackupDirs_.push_back(backupDir);
  }
  if (treeError) return *treeError;
  return CollectionTree{tree, skippedBackups};
}

std::vector<std::string> FakeBridge::treeBackupDirs() const {
  std::lock_guard lock(mutex_);
  return treeBackupDirs_;
}

std::optional<Asset> FakeBridge::findAsset(const std::string& assetID) const {
  for (const auto& [album, assets] : assetsByAlbum) {
    for (const Asset& asset : assets) {
      if (asset.ID == assetID) return asset;
    }
  }
  return std::nullopt;
}

Result<ExportResult> FakeBridge::exportAsset(const ExportCall& call) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before onExport runs, so calls it answers and calls that fail are both seen.
    calls_.push_back(call);
  }
  if (onExport) return onExport(call);
  std::optional<Asset> asset = findAsset(call.assetID);
  if (!asset) return Error{"asset not found"};
  // An asset with no Filename is named by paths::base of its id.
  std::string filename = asset->Filename.empty() ? paths::base(call.assetID) : asset->Filename;
  if (!call.original) {
    std::string ext = paths::ext(filename);
    filename = filename.substr(0, filename.size() - ext.size()) + ".jpg";
  }
  return writeSampleFile(call, filename);
}

Result<ExportResult> FakeBridge::Export(const std::string& assetID, const ExportDestination& destination,
                                        const ExportSpec& request, std::optional<int64_t> slot) {
  ExportCall call;
  call.assetID = assetID;
  call.outputDir = destination.dir;
  call.original = !request.preview;
  if (request.preview) {
    call.targetSize = request.preview->size;
    call.quality = request.preview->quality;
    call.format = request.preview->format;
    call.metadata = request.preview->metadata;
  }
  call.index = destination.index;
  call.slotIndex = slot.value_or(-1);
  return exportAsset(call);
}

std::vector<ExportProgressSlot> FakeBridge::ProgressSlots() const {
  std::lock_guard lock(mutex_);
  return progressSlots;
}

void FakeBridge::ResetProgressSlots() {
  std::lock_guard lock(mutex_);
  ++resetProgressSlotsCalls_;
  // Keeps the slot count and puts each slot back to its default.
  progressSlots.assign(progressSlots.size(), ExportProgressSlot{});
}

Result<Placemark> FakeBridge::ReverseGeocode(double latitude, double longitude) {
  if (onGeocode) return onGeocode(latitude, longitude);
  return Error{"reverse geocode failed"};
}

Asset makeAsset(const std::string& id, const std::string& filename) {
  Asset asset;
  asset.ID = id;
  asset.Filename = filename;
  asset.Cloud = "local";
  asset.MediaType = "image";
  asset.PixelWidth = 4032;
  asset.PixelHeight = 3024;
  return asset;
}

}  // namespace keepframe::testing
