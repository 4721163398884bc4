#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/file_system.h"
#include "engine/album_listing.h"
#include "engine/album_stream.h"
#include "engine/command_support.h"
#include "engine/export_plan.h"
#include "engine/run_outcome.h"
#include "engine/selection.h"
#include "maintenance/backup_state.h"
#include "maintenance/recorded_damage.h"
#include "manifest/types.h"
#include "photos/bridge.h"

namespace keepframe {

// `backup-all`: every album of the tree into a mirrored directory structure,
// skipping what the manifest already holds.
// Everything the run places, records or removes goes through `fs`; without
// it, the plain calls.
int cmdBackupAll(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdBackupAll(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                 FileSystem& fs);

// Reported by the indexing walk after each album.
struct collectProgress {
  int64_t pending = 0;
  int64_t skipped = 0;
  std::string album;
  std::optional<Error> err;
};
using CollectProgressFn = std::function<void(const collectProgress&)>;

struct CollectedAssets {
  // Exported after `chosen`: with streamAlbums() only the repairs found at
  // the end, else every pending asset.
  std::vector<pendingAsset> pending;
  // With streamAlbums(): the albums with pending assets, to be listed again
  // as the export takes them, and how many assets they hold in all.
  std::vector<ChosenAlbum> chosen{};
  int64_t chosenCount = 0;
  int64_t skipped = 0;   // recorded and unchanged, or created before --since
  int64_t backedUp = 0;  // of `skipped`: recorded and unchanged
  int64_t unlisted = 0;  // albums whose listing failed
  int64_t changed = 0;   // recorded assets whose source changed: in `pending`
  std::vector<std::string> excludedAlbums{};  // by --exclude-album
  std::vector<std::string> unlistedAlbums{};
  MediaLeftOut leftOut{};  // by the --media choice
  int64_t damaged = 0;   // recorded assets whose backed-up files are damaged: in `pending`

  int64_t pendingCount() const { return static_cast<int64_t>(pending.size()) + chosenCount; }
  // An asset dropped by --since: skipped, and no longer exported again.
  void skipBeforeSince(const pendingAsset& pa);
};

// Every album's assets that still need exporting, as the plan selects and
// orders them. The albums start listing on a few threads as soon as it is
// made, so the listing overlaps whatever the caller does before collect()
// (loading the manifest, say). `nodes` and `plan` must outlive it.
class PendingCollector {
 public:
  PendingCollector(const std::vector<CollectionNode>& nodes, const ExportPlan& plan, Bridge& bridge);

  // Call once. Assets that `findRecorded` finds are skipped, unless their
  // source changed or a file recorded for them is missing or not its
  // recorded size (with plan.deep: no longer its recorded checksum); without
  // it nothing is. `onProgress`, when set, hears after each album.
  CollectedAssets collect(const FindRecordedFn& findRecorded, const CollectProgressFn& onProgress);

  // Collects only the recorded assets of `ids`, each to be exported again
  // as a repair whatever its files look like (verify found them damaged).
  void repairOnly(std::unordered_set<std::string> ids) { repairOnly_ = std::move(ids); }

  // The run's manifest, whose index tells an unchanged asset with its file
  // in place without its entry being read.
  void summaries(manifest::Manifest& m) { summaries_ = &m; }
  // Keeps of the albums' pending assets only what lets AlbumStream take
  // them again (CollectedAssets::chosen), and drops those created before
  // --since as it finds them. Not with --sort newest: that order is the
  // whole list's.
  void streamAlbums() { streamed_ = true; }

 private:
  void take(const AlbumPlace& album, std::vector<Asset> assets, const FindRecordedFn& findRecorded);
  void add(pendingAsset pa);
  bool damaged(const manifest::Entry& recorded) const;
  bool backedUpByIndex(const Asset& asset, const std::string& path);
  void addDeferredRepairs();
  void report(const CollectProgressFn& onProgress, const std::string& album,
              std::optional<Error> err = std::nullopt) const;

  const ExportPlan& plan_;
  Bridge& bridge_;
  std::vector<AlbumPlace> albums_;
  AlbumListings listings_;
  manifest::Manifest* summaries_ = nullptr;
  PlacedFiles placed_;
  CollectedAssets collected_;
  std::optional<std::unordered_set<std::string>> repairOnly_;
  bool streamed_ = false;
  // Streamed: dropped by --since as found, which the running count shows as
  // pending, as it does when they are dropped at the end.
  int64_t beforeSince_ = 0;
  // A damaged asset is repaired once, in the album directory that holds
  // its recorded file; one found only in other albums is repaired in the
  // first of them (`deferred_`, by ID).
  std::unordered_set<std::string> repairing_;
  std::map<std::string, pendingAsset> deferred_;
};

// The select pass: indexes the tree and collects what is pending,
// dropping the failure records of assets the manifest holds. The error is
// "cancelled" when the run was cancelled while indexing, and the
// manifest's when it could not be opened (nothing is exported then). With
// `repairOnly`, only those recorded assets are collected, as repairs. The
// albums are streamed (CollectedAssets::chosen) unless --sort newest.
Result<CollectedAssets> selectPending(FileSystem& fs, const std::vector<CollectionNode>& nodes, const ExportPlan& plan,
                                      std::ostream& err, Bridge& bridge, RunStores& stores,
                                      std::optional<std::unordered_set<std::string>> repairOnly = std::nullopt);

// The export pass: the collected assets through the run driver into
// `stores`, in a logged session, the chosen albums listed again one after
// another. The outcome holds the albums that went unlisted (at indexing or
// when listed again) and the media left out.
RunOutcome exportCollected(FileSystem& fs, CollectedAssets collected, const ExportPlan& plan, std::ostream& err,
                           Bridge& bridge, RunStores& stores);

}  // namespace keepframe
