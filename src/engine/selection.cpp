#include "engine/selection.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include "base/quote.h"

namespace keepframe {
namespace {

bool isVideoOrAudio(const Asset& a) { return a.MediaType == "video" || a.MediaType == "audio"; }

int64_t pixelCount(const Asset& a) {
  int64_t pixels;
  if (__builtin_mul_overflow(a.PixelWidth, a.PixelHeight, &pixels)) {
    // Only absurd headers get here; saturate so the bounds still compare.
    return (a.PixelWidth < 0) != (a.PixelHeight < 0) ? std::numeric_limits<int64_t>::min()
                                                     : std::numeric_limits<int64_t>::max();
  }
  return pixels;
}

bool passesFilters(const Asset& a, const AssetFilterOptions& opts) {
  if (opts.onlyFavorites && !a.IsFavorite) return false;
  if (opts.media == MediaSelection::photos && isVideoOrAudio(a)) return false;
  if (opts.media == MediaSelection::videos && a.MediaType != "video") return false;
  int64_t pixels = pixelCount(a);
  if (opts.minSize > 0 && pixels < opts.minSize) return false;
  if (opts.maxSize > 0 && pixels > opts.maxSize) return false;
  return true;
}

// Filters in place: a listing can hold thousands of assets, and callers
// that are done with theirs move it in rather than have it copied.
template <typename Keep>
std::vector<Asset> keepIf(std::vector<Asset> assets, Keep keep) {
  std::erase_if(assets, [&](const Asset& a) { return !keep(a); });
  return assets;
}

// A calendar date written exactly as YYYY-MM-DD, as midnight UTC.
std::optional<Timestamp> parseCalendarDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // Reuse the date-time parser's validation of the calendar.
  auto parsed = parseRFC3339(std::string(s) + "T00:00:00Z");
  if (!parsed) return std::nullopt;
  return *parsed;
}

bool isBefore(const Timestamp& a, const Timestamp& b) {
  return a.unixSeconds != b.unixSeconds ? a.unixSeconds < b.unixSeconds : a.nanos < b.nanos;
}

}  // namespace

std::vector<Asset> applyAssetFilters(std::vector<Asset> assets, const AssetFilterOptions& opts) {
  return keepIf(std::move(assets), [&](const Asset& a) { return passesFilters(a, opts); });
}

std::vector<Asset> filterVideos(std::vector<Asset> assets) {
  return keepIf(std::move(assets), [](const Asset& a) { return !isVideoOrAudio(a); });
}

MediaLeftOut mediaLeftOut(const std::vector<Asset>& assets, MediaSelection media) {
  MediaLeftOut left;
  if (media == MediaSelection::all) return left;
  for (const Asset& a : assets) {
    if (a.MediaType == "audio") ++left.sounds;
    if (a.MediaType == "video" && media == MediaSelection::photos) ++left.videos;
  }
  return left;
}

Result<Timestamp> parseSinceDate(std::string_view s) {
  if (auto date = parseCalendarDate(s)) return *date;
  if (auto instant = parseRFC3339(s)) return *instant;
  return errorf("invalid date {}, use YYYY-MM-DD or RFC3339 format", quote(s));
}

bool createdBefore(const Asset& a, const Timestamp& since) {
  if (!a.CreationDate) return false;
  auto created = parseRFC3339(*a.CreationDate);
  return created && isBefore(*created, since);
}

std::vector<Asset> filterBySince(std::vector<Asset> assets, const Timestamp& since) {
  return keepIf(std::move(assets), [&](const Asset& a) { return !createdBefore(a, since); });
}

bool newestFirst(const Asset& i, const Asset& j) {
  if (i.CreationDate && j.CreationDate) return *i.CreationDate > *j.CreationDate;
  if (i.CreationDate || j.CreationDate) return i.CreationDate.has_value();
  return i.ID < j.ID;
}

// Stable, so assets with equal dates keep the bridge's order: the test
// leaves their order open, and a repeatable one is the kinder choice.
void sortNewestFirst(std::vector<Asset>& assets) { std::stable_sort(assets.begin(), assets.end(), newestFirst); }

void sortNewestFirst(std::vector<pendingAsset>& pending) {
  std::stable_sort(pending.begin(), pending.end(),
                   [](const pendingAsset& i, const pendingAsset& j) { return newestFirst(i.asset, j.asset); });
}

}  // namespace keepframe
