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
  Result<CollectionTree> ListTree(const std::string& backupDir) override;

  Result<ExportResult> Export(const std::string& assetID, const ExportDestination& destination, const ExportSpec& request,
                              std::optional<int64_t> slot) override;

  // The native bridge's slots, written by its exports in place.
  int64_t ProgressSlotCount() const override;
  std::vector<ExportProgressSlot> ProgressSlots() const override;
  void ResetProgressSlots() override;

  Result<Placemark> ReverseGeocode(double latitude, double longitude) override;
};

}  // namespace keepframe
