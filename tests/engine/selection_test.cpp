/*
 * Tests the selection helpers: the asset filters, the video and audio counts left out, since-date
 * parsing and filtering, and newest-first ordering. asset() and dated() build minimal Asset
 * values. ids() flattens results to IDs, so every expectation also checks that the input order is
 * kept.
 */
#include "engine/selection.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

// The defaults give a 100×100 image that is not a favourite, 10,000 pixels.
Asset asset(std::string id, std::string mediaType = "image", int64_t w = 100, int64_t h = 100, bool favorite = false) {
  Asset a;
  a.ID = std::move(id);
  a.MediaType = std::move(mediaType);
  a.PixelWidth = w;
  a.PixelHeight = h;
  a.IsFavorite = favorite;
  return a;
}

Asset dated(std::string id, std::optional<std::string> created) {
  Asset a = asset(std::move(id));
  a.CreationDate = std::move(created);
  return a;
}

std::vector<std::string> ids(const std::vector<Asset>& assets) {
  std::vector<std::string> out;
  for (const Asset& a : assets) out.push_back(a.ID);
  return out;
}

TEST(ApplyAssetFilters, KeepsWhatEachRuleAllowsInOrder) {
  // The sizes sit around 1,000,000 pixels: small is 999,000, exact 1,000,000 and big 1,001,000.
  // The others are 10,000.
  const std::vector<Asset> library = {
      asset("img", "image"),       asset("fav-img", "image", 100, 100, true),
      asset("vid", "video"),       asset("fav-vid", "video", 100, 100, true),
      asset("aud", "audio"),       asset("unk", "unknown"),
      asset("small", "image", 1000, 999), asset("exact", "image", 1000, 1000),
      asset("big", "image", 1001, 1000),
  };
  struct Case {
    const char* name;
    AssetFilterOptions opts;
    std::vector<std::string> want;
  };
  // Photos mode drops only video and audio, so "unk" passes; the size bounds compare width times
  // height, which is why "small" misses a minimum of 1,000,000.
  const Case cases[] = {
      {"all passes everything", {}, {"img", "fav-img", "vid", "fav-vid", "aud", "unk", "small", "exact", "big"}},
      {"favourites of every type", {.onlyFavorites = true}, {"fav-img", "fav-vid"}},
      {"photos drop video and audio",
       {.media = MediaSelection::photos},
       {"img", "fav-img", "unk", "small", "exact", "big"}},
      {"videos keep only video", {.media = MediaSelection::videos}, {"vid", "fav-vid"}},
      {"min bound inclusive",
       {.minSize = 1000000},
       {"exact", "big"}},
      {"max bound inclusive",
       {.maxSize = 1000000},
       {"img", "fav-img", "vid", "fav-vid", "aud", "unk", "small", "exact"}},
      {"both bounds", {.minSize = 1000000, .maxSize = 1000000}, {"exact"}},
      {"favourite videos", {.onlyFavorites = true, .media = MediaSelection::videos}, {"fav-vid"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(applyAssetFilters(library, c.opts)), c.want) << c.name;
}

TEST(ApplyAssetFilters, HugePixelCountsDoNotWrapAround) {
  // 2^40 squared is 2^80, far past int64. The expected results show it counted as above any
  // maximum and any minimum of 1000.
  std::vector<Asset> assets = {asset("huge", "image", int64_t{1} << 40, int64_t{1} << 40)};
  EXPECT_TRUE(applyAssetFilters(assets, {.maxSize = 1000}).empty());
  EXPECT_EQ(applyAssetFilters(assets, {.minSize = 1000}).size(), 1u);
}

TEST(FilterVideos, DropsVideoAndAudioOnly) {
  std::vector<Asset> assets = {asset("a", "image"), asset("b", "video"), asset("c", "audio"), asset("d", "unknown")};
  // Only video and audio go; an unknown media type is kept.
  EXPECT_EQ(ids(filterVideos(assets)), (std::vector<std::string>{"a", "d"}));
}

TEST(MediaLeftOut, CountsTheVideosAndSoundsTheChoiceLeavesOut) {
  const std::vector<Asset> assets = {asset("a", "image"), asset("b", "video"), asset("c", "video"), asset("d", "audio"),
                                     asset("e", "unknown")};
  struct Case {
    MediaSelection media;
    MediaLeftOut left;
  };
  // Photos leave out two videos and one audio file; videos leave out the one audio file; all
  // leaves out nothing. The unknown type is never counted.
  for (const Case& c : {Case{MediaSelection::photos, {2, 1}}, Case{MediaSelection::videos, {0, 1}},
                        Case{MediaSelection::all, {0, 0}}}) {
    SCOPED_TRACE(static_cast<int>(c.media));
    const MediaLeftOut left = mediaLeftOut(assets, c.media);
    EXPECT_EQ(left.videos, c.left.videos);
    EXPECT_EQ(left.sounds, c.left.sounds);
  }
}

TEST(ParseSinceDate, AcceptsCalendarDatesInUtcAndRfc3339) {
  struct Case {
    const char* text;
    int64_t unix;
    int32_t nanos;
  };
  const Case cases[] = {
      {"2024-01-01", 1704067200, 0},
      {"1970-01-01", 0, 0},
      {"2024-02-29", 1709164800, 0},
      {"2024-01-01T00:00:00Z", 1704067200, 0},
      {"2024-01-01T01:00:00+01:00", 1704067200, 0},
      {"2023-12-31T19:00:00-05:00", 1704067200, 0},
      {"2024-01-01T00:00:00.25Z", 1704067200, 250000000},
  };
  for (const Case& c : cases) {
    auto got = parseSinceDate(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(got->unixSeconds, c.unix) << c.text;
    EXPECT_EQ(got->nanos, c.nanos) << c.text;
  }
}

TEST(ParseSinceDate, RejectsOtherFormsWithQuotedText) {
  // Rejected: an unpadded month, a two-digit year, a non-leap 29 February, month 13, slashes,
  // words, empty text, a time without a zone, a lowercase t, a space separator, an offset without
  // a colon and leading space.
  for (const char* text : {"2024-1-01", "24-01-01", "2023-02-29", "2024-13-01", "2024/01/01", "yesterday", "",
                           "2024-01-01T00:00:00", "2024-01-01t00:00:00Z", "2024-01-01 00:00:00Z",
                           "2024-01-01T00:00:00+0100", " 2024-01-01"}) {
    auto got = parseSinceDate(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message,
              std::string("invalid date \"") + text + "\", use YYYY-MM-DD or RFC3339 format");
  }
  // A tab in the input is quoted in the message as the two characters \t.
  EXPECT_EQ(parseSinceDate("a\tb").error().message, "invalid date \"a\\tb\", use YYYY-MM-DD or RFC3339 format");
}

TEST(FilterBySince, DropsOnlyReadableDatesStrictlyBeforeTheBound) {
  auto since = parseSinceDate("2024-01-01");
  ASSERT_TRUE(since);
  // Relative to midnight UTC, offset-before is 23:30Z the day before and is dropped, offset-after
  // is 01:00Z and is kept, and .999 s before midnight is dropped.
  std::vector<Asset> assets = {
      dated("at-bound", "2024-01-01T00:00:00Z"),
      dated("second-before", "2023-12-31T23:59:59Z"),
      dated("offset-before", "2024-01-01T00:30:00+01:00"),
      dated("offset-after", "2023-12-31T20:00:00-05:00"),
      dated("fraction-before", "2023-12-31T23:59:59.999Z"),
      dated("undated", std::nullopt),
      dated("unreadable", "last summer"),
      dated("later", "2024-06-01T12:00:00+02:00"),
  };
  // Undated and unreadable assets pass, because only a readable date can be shown to be earlier.
  EXPECT_EQ(ids(filterBySince(assets, *since)),
            (std::vector<std::string>{"at-bound", "offset-after", "undated", "unreadable", "later"}));
}

TEST(SortNewestFirst, OrdersDatedByTextThenUndatedById) {
  std::vector<Asset> assets = {
      dated("b-undated", std::nullopt), dated("x", "2024-05-01T10:00:00+02:00"), dated("a-undated", std::nullopt),
      dated("old", "2023-01-01T00:00:00Z"), dated("y", "2024-05-01T10:00:00+02:00"),
  };
  // Dated assets come first, in descending order of their date text, then undated ones in
  // ascending ID order.
  sortNewestFirst(assets);
  std::vector<std::string> got = ids(assets);
  ASSERT_EQ(got.size(), 5u);
  // The two equal dates may come in either order.
  EXPECT_TRUE((got[0] == "x" && got[1] == "y") || (got[0] == "y" && got[1] == "x"));
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
            (std::vector<std::string>{"old", "a-undated", "b-undated"}));
}

TEST(SortNewestFirst, ComparesDateTextsUnparsed) {
  // Byte-wise, "2024-01-01T09..." with +09:00 sorts after "2024-01-01T08...Z"
  // although it is the earlier instant.
  EXPECT_TRUE(newestFirst(dated("a", "2024-01-01T09:00:00+09:00"), dated("b", "2024-01-01T08:00:00Z")));
  // Equal texts are not strictly ordered, so the comparison is false either way.
  EXPECT_FALSE(newestFirst(dated("a", "2024"), dated("b", "2024")));
  EXPECT_FALSE(newestFirst(dated("a", std::nullopt), dated("a", std::nullopt)));
}

TEST(SortNewestFirst, SortsPendingAssetsAcrossAlbums) {
  // Each entry is an asset, an output root, an album directory and an album name.
  std::vector<pendingAsset> pending = {
      {dated("1", "2020-01-01T00:00:00Z"), "out", "out/A", "A"},
      {dated("2", std::nullopt), "out", "out/A", "A"},
      {dated("3", "2022-01-01T00:00:00Z"), "out", "out/B", "B"},
  };
  // Whole entries move, so each album name stays with its asset, as the check of pending[0].album
  // shows.
  sortNewestFirst(pending);
  EXPECT_EQ(pending[0].asset.ID, "3");
  EXPECT_EQ(pending[0].album, "B");
  EXPECT_EQ(pending[1].asset.ID, "1");
  EXPECT_EQ(pending[2].asset.ID, "2");
}

}  // namespace
}  // namespace keepframe
