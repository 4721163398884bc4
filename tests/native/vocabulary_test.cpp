/*
 * Checks the native tables that turn platform numbers into the names written to documents. Single
 * values map to one name or a fallback, bit sets map to a list of names in table order, and dates
 * become ISO 8601 text in the process's local zone. Each case loop streams the input value or zone
 * so a failing row identifies itself.
 */
#include "native/vocabulary.h"

#include <gtest/gtest.h>

#include "native_test_util.h"

namespace keepframe::testing {
namespace {

using namespace native;
using Names = std::vector<std::string>;

// Zero, negative values and values past the end of the table all fall back to "unknown".
TEST(VocabularyTest, MediaTypes) {
  const std::pair<int64_t, std::string> cases[] = {{1, "image"},   {2, "video"},   {3, "audio"},
                                                   {0, "unknown"}, {4, "unknown"}, {-1, "unknown"}};
  for (const auto& [value, name] : cases) EXPECT_EQ(media_type_string(value), name) << value;
}

TEST(VocabularyTest, MediaSubtypesInTableOrderIgnoringUnknownBits) {
  // 10 is 2|8, two known bits, giving two names. The long mask sets eight bits but yields only six
  // names, so two of those bits name nothing and are dropped rather than making the call fail.
  EXPECT_EQ(media_subtype_strings(10), (Names{"photoHDR", "photoLive"}));
  EXPECT_EQ(media_subtype_strings(0), Names{});
  EXPECT_EQ(media_subtype_strings(1 | 4 | 16 | 32 | 65536 | 131072 | 262144 | 524288),
            (Names{"photoPanorama", "photoScreenshot", "photoDepthEffect", "videoStreamed", "videoHighFrameRate",
                   "videoTimelapse"}));
}

TEST(VocabularyTest, SourceTypesJoinedByCommaOrUnknown) {
  // Set bits are joined with commas in bit order, so 7 lists all three. 8, a bit outside the
  // table, gives the same "unknown" as 0.
  const std::pair<uint64_t, std::string> cases[] = {
      {1, "userLibrary"},
      {3, "userLibrary,cloudShared"},
      {7, "userLibrary,cloudShared,iTunesSynced"},
      {4, "iTunesSynced"},
      {0, "unknown"},
      {8, "unknown"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(source_type_string(value), name) << value;
}

TEST(VocabularyTest, PlaybackStyles) {
  // Both 0 and 6, the first number past the table, give "unknown".
  const std::pair<int64_t, std::string> cases[] = {
      {0, "unknown"}, {1, "image"},        {2, "imageAnimated"}, {3, "livePhoto"},
      {4, "video"},   {5, "videoLooping"}, {6, "unknown"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(playback_style_string(value), name) << value;
}

TEST(VocabularyTest, BurstSelectionTypes) {
  EXPECT_EQ(burst_selection_type_strings(3), (Names{"autoPick", "userPick"}));
  // 2|4 gives only userPick, so an unknown bit is dropped here too; 0 gives an empty list rather
  // than "unknown".
  EXPECT_EQ(burst_selection_type_strings(2 | 4), Names{"userPick"});
  EXPECT_EQ(burst_selection_type_strings(0), Names{});
}

TEST(VocabularyTest, ResourceTypesWithOtherNumbersSpelledOut) {
  // Numbers outside 1 to 12, zero and negatives included, are not folded into one fallback but
  // written as other(n), so the value survives in the name.
  const std::pair<int64_t, std::string> cases[] = {
      {1, "photo"},
      {2, "video"},
      {3, "audio"},
      {4, "alternatePhoto"},
      {5, "fullSizePhoto"},
      {6, "fullSizeVideo"},
      {7, "adjustmentData"},
      {8, "adjustmentBasePhoto"},
      {9, "pairedVideo"},
      {10, "fullSizePairedVideo"},
      {11, "adjustmentBasePairedVideo"},
      {12, "adjustmentBaseVideo"},
      {0, "other(0)"},
      {13, "other(13)"},
      {-2, "other(-2)"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(resource_type_string(value), name) << value;
}

TEST(DateTextTest, LocalTimeWithOffsetOrZ) {
  // 1714559400 s is 10:30:00 UTC. The extra 900 ms never appears in any case, so fractions are cut
  // rather than rounded up.
  const platform::Date moment{std::chrono::seconds(1714559400) + std::chrono::milliseconds(900)};
  const std::pair<const char*, const char*> cases[] = {
      {"Etc/GMT-2", "2024-05-01T12:30:00+02:00"},  // two hours east of UTC
      {"UTC", "2024-05-01T10:30:00Z"},
      {"America/St_Johns", "2024-05-01T08:00:00-02:30"},
  };
  for (const auto& [zone, text] : cases) {
    // ScopedTimeZone restores TZ at the end of each pass, so a zone never leaks into the next
    // case. St_Johns checks a half-hour offset, and UTC is written as Z rather than +00:00.
    ScopedTimeZone tz(zone);
    EXPECT_EQ(iso8601_string(moment), text) << zone;
  }
}

TEST(DateTextTest, NoDateGivesNoText) { EXPECT_EQ(iso8601_string(std::nullopt), std::nullopt); }

TEST(DateTextTest, MomentsBeforeTheEpochKeepTheirSecond) {
  ScopedTimeZone tz("UTC");
  // -500 ms is half a second before the epoch and lands in the second 23:59:59, so negative
  // moments are floored rather than truncated toward zero.
  EXPECT_EQ(iso8601_string(platform::Date{std::chrono::milliseconds(-500)}), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace keepframe::testing
