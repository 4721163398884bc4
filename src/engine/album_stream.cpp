/*
 * Feeds the export one album's chosen assets at a time. Indexing keeps only hashes of the chosen
 * identifiers per album, plus the few replacements. The stream lists each album again through
 * AlbumListings, in the same order as albums_, and take() matches the fresh listing against the
 * hashes. The assets passed in as rest come last, in one batch.
 */
#include "engine/album_stream.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/command_support.h"
#include "engine/naming.h"

namespace keepframe {

namespace {

std::vector<std::string> albumIDs(const std::vector<ChosenAlbum>& albums) {
  std::vector<std::string> ids;
  ids.reserve(albums.size());
  for (const ChosenAlbum& album : albums) ids.push_back(album.place().node->ID);
  return ids;
}

int64_t countChosen(const std::vector<ChosenAlbum>& albums, const std::vector<pendingAsset>& rest) {
  int64_t total = static_cast<int64_t>(rest.size());
  for (const ChosenAlbum& album : albums) total += album.size();
  return total;
}

}  // namespace

// Eight bytes an asset instead of its identifier's text; two identifiers of
// one album that met here would both be exported, never one lost.
uint64_t ChosenAlbum::digestOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

std::vector<pendingAsset> ChosenAlbum::take(std::vector<Asset> listed, const ExportPlan& plan) {
  // Moving the digests out leaves size() at 0 and frees them, so a second take finds nothing to
  // match.
  std::vector<uint64_t> digests = std::exchange(digests_, {});
  std::sort(digests.begin(), digests.end());
  // With digests {5, 5, 9} and an asset hashing to 5 listed three times, the first two take slots
  // 0 and 1; the third finds 9 in slot 2 and is dropped.
  std::vector<bool> taken(digests.size());
  std::vector<pendingAsset> pending;
  pending.reserve(digests.size());
  for (Asset& asset : selectForExport(std::move(listed), plan)) {
    const uint64_t digest = digestOf(asset.ID);
    // An asset the album lists twice was chosen twice, and is taken twice.
    auto at = static_cast<size_t>(std::lower_bound(digests.begin(), digests.end(), digest) - digests.begin());
    while (at < digests.size() && digests[at] == digest && taken[at]) ++at;
    if (at == digests.size() || digests[at] != digest) continue;
    taken[at] = true;
    Replacement replacement;
    if (auto found = replacing_.find(asset.ID); found != replacing_.end()) replacement = found->second;
    std::string path = pathWithDateTemplate(place_.dir, asset, plan.options.dateTemplate);
    pending.push_back({std::move(asset), plan.outDir, std::move(path), place_.node->Name,
                       std::move(replacement.replaces), replacement.repairs,
                       std::move(replacement.replacesExtraFiles)});
  }
  replacing_.clear();
  return pending;
}

// total_ reads albums_ and rest_ after they have moved in, which works because both are declared
// before total_.
AlbumStream::AlbumStream(Bridge& bridge, const ExportPlan& plan, std::ostream& err, std::vector<ChosenAlbum> albums,
                         std::vector<pendingAsset> rest)
    : bridge_(bridge),
      plan_(plan),
      err_(err),
      albums_(std::move(albums)),
      rest_(std::move(rest)),
      total_(countChosen(albums_, rest_)),
      listings_(bridge, albumIDs(albums_), albumListingThreads()) {}

std::vector<pendingAsset> AlbumStream::next() {
  while (nextAlbum_ < albums_.size()) {
    ChosenAlbum& album = albums_[nextAlbum_++];
    Result<AssetList> listing = listings_.next();
    // A stopped run takes nothing more.
    if (bridge_.IsCancelled()) return {};
    if (!listing) {
      ++unlisted_;
      err_ << "  ⚠ album " << album.place().node->Name << ": " << listing.error().message << "\n";
      err_.flush();
      continue;
    }
    std::vector<pendingAsset> pending = album.take(std::move(listing->assets), plan_);
    // An album whose chosen assets all vanished from the new listing yields an empty batch and is
    // passed over, so an empty result comes only from cancellation or from reaching the end with
    // no rest left.
    if (!pending.empty()) return pending;
  }
  return std::exchange(rest_, {});
}

}  // namespace keepframe
