#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/album_listing.h"
#include "engine/export_plan.h"
#include "engine/pending_source.h"
#include "photos/bridge.h"

// backup-all's pending assets, album by album: indexing lists every album
// once to count what is pending and keeps of each asset it chose only a
// digest of its identifier; the export lists the albums again as the
// workers need them and takes those assets. So the run holds the assets of
// the albums under way, not those of the whole library.
namespace keepframe {

// An album of the tree and the directory it backs up into.
struct AlbumPlace {
  const CollectionNode* node;
  std::string dir;
};

// An asset exported again in place of its recorded file.
struct Replacement {
  std::string replaces;  // the recorded path below the backup root
  bool repairs = false;  // the backup damaged it, rather than the library changed it
  std::vector<std::string> replacesExtraFiles;  // the recorded entry's further files
};

// What indexing chose of one album.
class ChosenAlbum {
 public:
  explicit ChosenAlbum(AlbumPlace place) : place_(std::move(place)) {}

  void choose(std::string_view id) { digests_.push_back(digestOf(id)); }
  void replace(const std::string& id, Replacement replacement) { replacing_.emplace(id, std::move(replacement)); }
  int64_t size() const { return static_cast<int64_t>(digests_.size()); }
  const AlbumPlace& place() const { return place_; }

  // The chosen assets of the album's listing, as pending assets of
  // `plan`, in the listing's order, each taken once. An asset listed now and
  // not at indexing is not taken: indexing counted what the run exports.
  std::vector<pendingAsset> take(std::vector<Asset> listed, const ExportPlan& plan);

 private:
  static uint64_t digestOf(std::string_view id);

  AlbumPlace place_;
  std::vector<uint64_t> digests_;             // of the chosen identifiers
  std::map<std::string, Replacement> replacing_;  // by identifier: the few exported again
};

class AlbumStream final : public PendingSource {
 public:
  // The chosen albums' assets, then `rest` (known whole). Listing starts on
  // a few threads at once; `plan` and the tree the albums point into must
  // outlive it.
  AlbumStream(Bridge& bridge, const ExportPlan& plan, std::ostream& err, std::vector<ChosenAlbum> albums,
              std::vector<pendingAsset> rest);

  int64_t total() const override { return total_; }
  std::string root() const override { return plan_.outDir; }
  std::vector<pendingAsset> next() override;

  // Albums listed at indexing that could not be listed again: their
  // photos went unexported, each told on `err` as it happened.
  int64_t unlisted() const { return unlisted_; }

 private:
  Bridge& bridge_;
  const ExportPlan& plan_;
  std::ostream& err_;
  std::vector<ChosenAlbum> albums_;
  std::vector<pendingAsset> rest_;
  const int64_t total_;
  AlbumListings listings_;
  size_t nextAlbum_ = 0;
  int64_t unlisted_ = 0;
};

}  // namespace keepframe
