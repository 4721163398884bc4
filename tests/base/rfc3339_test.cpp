/*
 * Tests RFC 3339 timestamps. parseRFC3339 gives Unix seconds, the written offset in seconds and
 * nanoseconds, and rejects malformed text with a message naming the format. formatRFC3339 writes
 * seconds with a given offset, formatRFC3339UTC and formatRFC3339Local write in UTC or the local
 * zone, and localOffsetSeconds gives the local offset for a moment. daysFromCivil and
 * civilFromDays convert between calendar dates and day counts from the epoch.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace keepframe {
namespace {

// offset is in seconds east of UTC, and nanos is the fraction of a second.
struct ParseCase {
  const char* text;
  int64_t unixSeconds;
  int32_t offset;
  int32_t nanos;
};

TEST(RFC3339, ParsesOffsetsFractionsAndZulu) {
  // +05:45 becomes 5 * 3600 + 45 * 60 = 20700 seconds, and a fraction of .25 becomes 250000000
  // nanoseconds. One second before the epoch is -1.
  for (const ParseCase& c : {ParseCase{"1970-01-01T00:00:00Z", 0, 0, 0},
                             ParseCase{"2024-03-05T23:30:00+01:00", 1709677800, 3600, 0},
                             ParseCase{"2023-07-09T10:00:00-04:00", 1688911200, -14400, 0},
                             ParseCase{"2024-02-29T12:00:00.25Z", 1709208000, 0, 250000000},
                             ParseCase{"1969-12-31T23:59:59Z", -1, 0, 0},
                             ParseCase{"2024-01-01T05:45:00+05:45", 1704067200, 20700, 0}}) {
    auto ts = parseRFC3339(c.text);
    ASSERT_TRUE(ts) << c.text;
    EXPECT_EQ(ts->unixSeconds, c.unixSeconds) << c.text;
    EXPECT_EQ(ts->offsetSeconds, c.offset) << c.text;
    EXPECT_EQ(ts->nanos, c.nanos) << c.text;
  }
}

TEST(RFC3339, RejectsMalformedText) {
  // Each text breaks one rule: missing time or offset, month 13, February 29 of a common year, a
  // space instead of T, hour 24, an offset without a colon, trailing text, a dot with no digits,
  // or lowercase t and z.
  for (const char* text : {"", "2024-01-01", "2024-01-01T00:00:00", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                           "2024-01-01 00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:00:00+0100",
                           "2024-01-01T00:00:00Zjunk", "2024-01-01T00:00:00.Z", "2024-01-01t00:00:00z"}) {
    auto ts = parseRFC3339(text);
    EXPECT_FALSE(ts) << text;
    if (!ts) {
      EXPECT_NE(ts.error().message.find("RFC 3339"), std::string::npos);
    }
  }
}

TEST(RFC3339, FormatsWithOffsetOrZ) {
  EXPECT_EQ(formatRFC3339UTC(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatRFC3339(1709677800, 3600), "2024-03-05T23:30:00+01:00");
  EXPECT_EQ(formatRFC3339(1688911200, -14400), "2023-07-09T10:00:00-04:00");
  EXPECT_EQ(formatRFC3339(-1, 0), "1969-12-31T23:59:59Z");
  EXPECT_EQ(formatRFC3339(1704067200, 20700), "2024-01-01T05:45:00+05:45");
  // A year past 9999 is written with all its digits.
  EXPECT_EQ(formatRFC3339(253402300800, 0), "10000-01-01T00:00:00Z");
}

TEST(RFC3339, RoundTripsThroughText) {
  for (int64_t t : {int64_t{0}, int64_t{951782400}, int64_t{1709208000}, int64_t{4102444799}}) {
    // The offsets include -34200 (minus nine and a half hours) and 50400 (fourteen hours), and
    // each must come back exactly after formatting and parsing.
    for (int32_t offset : {0, 3600, -34200, 50400}) {
      auto back = parseRFC3339(formatRFC3339(t, offset));
      ASSERT_TRUE(back);
      EXPECT_EQ(back->unixSeconds, t);
      EXPECT_EQ(back->offsetSeconds, offset);
    }
  }
}

TEST(RFC3339, LocalTimeCarriesTheZoneOffset) {
  const int64_t t = 1709677800;
  auto back = parseRFC3339(formatRFC3339Local(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->unixSeconds, t);
  // The offset written into local text must equal the one localOffsetSeconds gives for that
  // moment.
  EXPECT_EQ(back->offsetSeconds, localOffsetSeconds(t));
}

// Offsets are remembered per quarter hour; asking for winter and summer
// moments in turn, or after the zone changes, must still give each its own.
TEST(RFC3339, LocalOffsetsFollowDaylightSavingAndTheZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  // A change to TZ takes effect only once tzset is called.
  auto useZone = [](const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  };
  const int64_t winter = 1704067200;  // 2024-01-01T00:00:00Z
  const int64_t summer = 1719792000;  // 2024-07-01T00:00:00Z
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Three rounds alternate winter and summer moments, and winter + 60 falls in the same quarter
  // hour as winter, so each season's remembered offset is checked in turn.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(localOffsetSeconds(winter), 3600) << round;
    EXPECT_EQ(localOffsetSeconds(summer), 7200) << round;
    EXPECT_EQ(localOffsetSeconds(winter + 60), 3600) << round;
  }
  // Switching the zone must change the answers, even for moments already asked about.
  useZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(localOffsetSeconds(winter), -5 * 3600);
  EXPECT_EQ(localOffsetSeconds(summer), -4 * 3600);
  // TZ is put back, or removed if it was unset before.
  if (saved) {
    useZone(previous.c_str());
  } else {
    unsetenv("TZ");
    tzset();
  }
}

TEST(CivilDays, ConvertsBothWays) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  // Day 0 is the epoch itself.
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  // Day counts from -719468 through 2932896 must each survive conversion to a date and back.
  for (int64_t days : {int64_t{-719468}, int64_t{-1}, int64_t{0}, int64_t{11016}, int64_t{2932896}}) {
    CivilDate date = civilFromDays(days);
    EXPECT_EQ(daysFromCivil(date.year, date.month, date.day), days);
  }
}

}  // namespace
}  // namespace keepframe
