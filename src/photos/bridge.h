#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "photos/records.h"

namespace keepframe {

// Fixed error texts of the bridge.
extern const char* const errAccessDenied;
extern const char* const errBridgeNil;

struct AssetList {
  std::vector<Asset> assets;
  int64_t total = 0;  // as the library reported it; never interpreted
};

// Everything the program knows about the photo library comes through this
// interface. Implementations must allow concurrent calls: exports from up to
// 16 workers at once while another thread calls Cancel.
// What a preview carries of its photo's metadata (date, place, camera,
// description): everything, everything but the place, or nothing.
enum class PreviewMetadata { all, withoutLocation, none };

class Bridge {
 public:
  virtual ~Bridge() = default;

  // Asks all current and later library work to stop; irreversible.
  virtual void Cancel() = 0;
  virtual bool IsCancelled() = 0;

  virtual Result<void> RequestAccess() = 0;
  virtual Result<std::vector<Album>> ListAlbums() = 0;
  // The album's assets, oldest first; an unknown identifier is an error.
  virtual Result<AssetList> ListAssets(const std::string& albumID) = 0;
  virtual Result<std::vector<CollectionNode>> ListTree() = 0;

  // `index` names the written file; `slotIndex` selects a progress slot
  // (outside 0..15: none).
  virtual Result<ExportResult> ExportPreviewWithSlot(const std::string& assetID, const std::string& outputDir,
                                                     int64_t targetSize, int64_t quality, int64_t index,
                                                     int64_t slotIndex) = 0;
  virtual Result<ExportResult> ExportOriginalWithSlot(const std::string& assetID, const std::string& outputDir,
                                                      int64_t index, int64_t slotIndex) = 0;

  Result<ExportResult> ExportPreview(const std::string& assetID, const std::string& outputDir, int64_t targetSize,
                                     int64_t quality, int64_t index) {
    return ExportPreviewWithSlot(assetID, outputDir, targetSize, quality, index, -1);
  }
  Result<ExportResult> ExportOriginal(const std::string& assetID, const std::string& outputDir, int64_t index) {
    return ExportOriginalWithSlot(assetID, outputDir, index, -1);
  }

  virtual Result<Placemark> ReverseGeocode(double latitude, double longitude) = 0;

  // How previews are encoded: "jpeg" (the default), "png", "heic" or
  // "webp". Set before a run's exports begin, read by them.
  void SetPreviewFormat(std::string format) { previewFormat_ = std::move(format); }
  const std::string& PreviewFormat() const { return previewFormat_; }
  // What previews carry of their photo's metadata; set and read like the format.
  void SetPreviewMetadata(PreviewMetadata metadata) { previewMetadata_ = metadata; }
  PreviewMetadata PreviewMetadataKind() const { return previewMetadata_; }

 private:
  std::string previewFormat_ = "jpeg";
  PreviewMetadata previewMetadata_ = PreviewMetadata::all;
};

// The native bridge's progress slots, addressed directly whatever Bridge a
// command was given.
int64_t GetProgressSlotCount();
std::vector<ExportProgressSlot> GetProgressSlots();
void ResetProgressSlots();

// The process-wide bridge handed to the runner.
Bridge& DefaultBridge();

}  // namespace keepframe
