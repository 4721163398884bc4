#pragma once

#include "photos/bridge.h"

namespace keepframe {

// The production Bridge: a stateless adapter over the native bridge's C
// entry points. Each operation copies its text arguments into C strings,
// calls one entry point, parses the returned document and releases every
// piece of memory on every path.
class NativeBridge final : public Bridge {
 public:
  void Cancel() override;
  bool IsCancelled() override;

  Result<void> RequestAccess() override;
  Result<std::vector<Album>> ListAlbums() override;
  Result<AssetList> ListAssets(const std::string& albumID) override;
  Result<std::vector<CollectionNode>> ListTree() override;

  Result<ExportResult> ExportPreviewWithSlot(const std::string& assetID, const std::string& outputDir,
                                             int64_t targetSize, int64_t quality, int64_t index,
                                             int64_t slotIndex) override;
  Result<ExportResult> ExportOriginalWithSlot(const std::string& assetID, const std::string& outputDir, int64_t index,
                                              int64_t slotIndex) override;

  Result<Placemark> ReverseGeocode(double latitude, double longitude) override;
};

}  // namespace keepframe
