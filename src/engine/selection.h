#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/rfc3339.h"
#include "photos/pending_asset.h"
#include "photos/records.h"

// Which assets of an album take part in an export, and in which order.
namespace keepframe {

// The media types an export keeps (--media).
enum class MediaSelection { all, photos, videos };

// The filter options of an export run.
struct AssetFilterOptions {
  bool onlyFavorites = false;
  MediaSelection media = MediaSelection::all;
  int64_t minSize = 0;        // pixels, inclusive; 0 = no bound
  int64_t maxSize = 0;
};

// Favourites, media type and pixel-count bounds; order kept.
std::vector<Asset> applyAssetFilters(std::vector<Asset> assets, const AssetFilterOptions& opts);
// Drops videos and audio; order kept.
std::vector<Asset> filterVideos(std::vector<Asset> assets);

// The videos and sounds a --media choice leaves out: a run says so, since a
// backup without them is not what most people take a backup to be.
struct MediaLeftOut {
  int64_t videos = 0;
  int64_t sounds = 0;

  MediaLeftOut& operator+=(const MediaLeftOut& o) {
    videos += o.videos;
    sounds += o.sounds;
    return *this;
  }
  bool operator==(const MediaLeftOut&) const = default;
};
MediaLeftOut mediaLeftOut(const std::vector<Asset>& assets, MediaSelection media);

// The --since bound: "YYYY-MM-DD" (midnight UTC) or an RFC 3339 date-time.
Result<Timestamp> parseSinceDate(std::string_view s);
// Whether the asset has a readable creation date strictly before `since`;
// undated assets and unreadable dates never are.
bool createdBefore(const Asset& a, const Timestamp& since);
// Drops the assets created before `since`; order kept.
std::vector<Asset> filterBySince(std::vector<Asset> assets, const Timestamp& since);

// The newest-first comes-before test: dated assets by date text descending
// (byte-wise, unparsed), then undated ones by ID ascending.
bool newestFirst(const Asset& i, const Asset& j);
void sortNewestFirst(std::vector<Asset>& assets);
void sortNewestFirst(std::vector<pendingAsset>& pending);

}  // namespace keepframe
