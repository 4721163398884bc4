#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe::testing {

// One export request as the fake saw it.
struct ExportCall {
  std::string assetID;
  std::string outputDir;
  bool original = false;
  int64_t targetSize = 0;
  int64_t quality = 0;
  std::string format;  // previews only
  PreviewMetadata metadata = PreviewMetadata::all;
  int64_t index = 0;
  int64_t slotIndex = -1;  // -1: none given
};

// A programmable, thread-safe Bridge. Configure it before handing it to the
// code under test; it records every export call.
//
// By default an export writes "<stem>.jpg" (previews) or the asset's
// Filename (originals) into the output directory with a few bytes of content
// and reports success; `onExport` replaces that behaviour.
class FakeBridge : public Bridge {
 public:
  // Library content.
  std::optional<Error> accessError;
  std::function<Result<void>()> onRequestAccess;  // replaces accessError
  std::optional<Error> albumsError;
  std::optional<Error> treeError;
  std::vector<Album> albums;
  std::vector<CollectionNode> tree;
  std::vector<std::string> skippedBackups;  // what the tree listing says it left out
  std::map<std::string, std::vector<Asset>> assetsByAlbum;
  std::map<std::string, Error> assetErrors;  // album id -> listing error
  std::function<Result<Placemark>(double latitude, double longitude)> onGeocode;
  std::function<Result<ExportResult>(const ExportCall& call)> onExport;
  // What the progress slots hold, as many as the native bridge has; a
  // reset clears them.
  std::vector<ExportProgressSlot> progressSlots = std::vector<ExportProgressSlot>(16);

  // Adds an album (listed and in the tree's top level) with its assets.
  void addAlbum(const std::string& id, const std::string& title, std::vector<Asset> assets);

  // Recorded activity.
  std::vector<ExportCall> exportCalls() const;
  int requestAccessCalls() const { return requestAccessCalls_.load(); }
  int listAssetsCalls() const { return listAssetsCalls_.load(); }
  // The backup directory each tree listing was given, in order.
  std::vector<std::string> treeBackupDirs() const;
  int resetProgressSlotsCalls() const { return resetProgressSlotsCalls_.load(); }

  // The default export: writes a small file and describes it.
  static Result<ExportResult> writeSampleFile(const ExportCall& call, const std::string& filename);

  void Cancel() override { cancelled_.store(true); }
  bool IsCancelled() override { return cancelled_.load(); }
  Result<void> RequestAccess() override;
  Result<std::vector<Album>> ListAlbums() override;
  Result<AssetList> ListAssets(const std::string& albumID) override;
  Result<CollectionTree> ListTree(const std::string& backupDir) override;
  Result<ExportResult> Export(const std::string& assetID, const ExportDestination& destination, const ExportSpec& request,
                              std::optional<int64_t> slot) override;
  int64_t ProgressSlotCount() const override { return static_cast<int64_t>(progressSlots.size()); }
  std::vector<ExportProgressSlot> ProgressSlots() const override;
  void ResetProgressSlots() override;
  Result<Placemark> ReverseGeocode(double latitude, double longitude) override;

 private:
  Result<ExportResult> exportAsset(const ExportCall& call);
  std::optional<Asset> findAsset(const std::string& assetID) const;

  mutable std::mutex mutex_;
  std::vector<std::string> treeBackupDirs_;
  std::vector<ExportCall> calls_;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> requestAccessCalls_{0};
  std::atomic<int> listAssetsCalls_{0};
  std::atomic<int> resetProgressSlotsCalls_{0};
};

// A still image asset with the given identifier and file name.
Asset makeAsset(const std::string& id, const std::string& filename);

}  // namespace keepframe::testing
