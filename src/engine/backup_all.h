#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/rfc3339.h"
#include "engine/album_listing.h"
#include "engine/command_support.h"
#include "engine/export_options.h"
#include "engine/selection.h"
#include "manifest/types.h"
#include "photos/bridge.h"

namespace keepframe {

// `backup-all`: every album of the tree into a mirrored directory structure,
// skipping what the manifest already holds.
int cmdBackupAll(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

// Reported by the indexing walk after each album.
struct collectProgress {
  int64_t pending = 0;
  int64_t skipped = 0;
  std::string album;
  std::optional<Error> err;
};
using collectProgressFn = std::function<void(const collectProgress&)>;

struct collectedAssets {
  std::vector<pendingAsset> pending;
  int64_t skipped = 0;
  int64_t unlisted = 0;  // albums whose listing failed
  int64_t changed = 0;   // recorded assets whose source changed: in `pending`
};

// What collecting keeps of the albums' assets.
struct collectOptions {
  manifest::Manifest* m = nullptr;  // assets it holds are skipped
  bool skipVideos = true;
  collectProgressFn onProgress;     // after each album; may be empty
  bool sortNewest = false;
  std::optional<Timestamp> since;
  exportOptions opts;
};

// An album of the tree and the directory it backs up into.
struct albumPlace {
  const CollectionNode* node;
  std::string dir;
};

// Every album's assets that still need exporting. The albums start listing
// on a few threads as soon as it is made, so the listing overlaps whatever
// the caller does before collect() (loading the manifest, say). `nodes`,
// `outDir` and `exclude` must outlive it.
class pendingCollector {
 public:
  pendingCollector(const std::vector<CollectionNode>& nodes, const std::string& outDir, Bridge& bridge,
                   const std::vector<std::string>& exclude);

  // Call once.
  collectedAssets collect(const collectOptions& options);

 private:
  void take(const albumPlace& album, std::vector<Asset> assets, const collectOptions& options);
  void report(const collectProgressFn& onProgress, const std::string& album,
              std::optional<Error> err = std::nullopt) const;

  const std::string& outDir_;
  Bridge& bridge_;
  const std::vector<std::string>& exclude_;
  std::vector<albumPlace> albums_;
  AlbumListings listings_;
  collectedAssets collected_;
};

struct backupSettings {
  int64_t targetSize = 1024;
  int64_t quality = 85;
  int64_t concurrency = 3;
  bool originals = false;
  bool skipVideos = true;
  bool noManifest = false;
  manifest::Format format = "jsonl";
  bool sortNewest = false;
  std::vector<std::string> exclude;
  std::optional<Timestamp> since;
  bool enableLog = false;
};

struct backupCounts {
  int64_t exported = 0;
  int64_t failed = 0;
  bool recorded = true;  // false when placed files could not all be recorded
  int64_t unlisted = 0;  // albums whose listing failed: their photos went unseen
  int64_t abandoned = 0;  // pending assets left undone by a cancellation
  int64_t updated = 0;    // of `exported`: assets whose source changed since they were recorded
};

// Indexes the tree, then exports what is pending into `stores`; the error
// is "cancelled" when the run was cancelled while indexing, and the
// manifest's when it could not be opened (nothing is exported then).
Result<backupCounts> backupTree(const std::vector<CollectionNode>& nodes, const std::string& outDir,
                                const backupSettings& settings, std::ostream& err, Bridge& bridge,
                                const exportOptions& opts, runStores& stores);

}  // namespace keepframe
