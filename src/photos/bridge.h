#pragma once

#include <cstdint>
#include <optional>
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

// The folder/album hierarchy, and the directories of the library left out
// of it because they hold a backup, by path (only a library of ordinary
// directories has any).
struct CollectionTree {
  std::vector<CollectionNode> nodes;
  std::vector<std::string> skippedBackups{};
};

// What a preview carries of its photo's metadata (date, place, camera,
// description): everything, everything but the place, or nothing.
enum class PreviewMetadata { all, withoutLocation, none };

// How a preview is made: fitted in a square of `size` pixels, encoded as
// `format` ("jpeg", "png", "heic" or "webp") at `quality` (1..100),
// carrying `metadata` of its photo's.
struct PreviewSpec {
  int64_t size = 0;
  int64_t quality = 0;
  std::string format = "jpeg";
  PreviewMetadata metadata = PreviewMetadata::all;
};

// What an export makes of an asset: a preview, or (none given) its
// original files byte for byte.
struct ExportSpec {
  std::optional<PreviewSpec> preview;
};

// Where an export writes: into `dir`, its file named with `index`.
struct ExportDestination {
  std::string dir;
  int64_t index = 0;
};

// Everything the program knows about the photo library comes through this
// interface. Implementations must allow concurrent calls: exports from up to
// 16 workers at once while another thread calls Cancel or reads the
// progress slots.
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
  // `backupDir`: the directory the caller writes its backup into, left out
  // of this and every later listing whatever it holds ("": none).
  virtual Result<CollectionTree> ListTree(const std::string& backupDir) = 0;

  // Writes what `request` asks of the asset into `destination`. An export
  // given a `slot` (0 .. ProgressSlotCount() - 1) reports its progress there
  // while it runs; outside that range, or without one, it reports none.
  virtual Result<ExportResult> Export(const std::string& assetID, const ExportDestination& destination,
                                      const ExportSpec& request, std::optional<int64_t> slot) = 0;

  // The progress slots, one per worker: how many there are, and a snapshot
  // of them taken while exports write them.
  virtual int64_t ProgressSlotCount() const = 0;
  virtual std::vector<ExportProgressSlot> ProgressSlots() const = 0;
  // Clears every slot; only while no slot-bound export runs.
  virtual void ResetProgressSlots() = 0;

  virtual Result<Placemark> ReverseGeocode(double latitude, double longitude) = 0;
};

// The process-wide bridge handed to the runner.
Bridge& DefaultBridge();

}  // namespace keepframe
