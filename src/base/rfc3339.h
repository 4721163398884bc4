#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace keepframe {

// A moment in time as read from an RFC 3339 text: Unix seconds, the
// fraction, and the offset from UTC the text was written in.
struct Timestamp {
  int64_t unixSeconds = 0;
  int32_t nanos = 0;
  int32_t offsetSeconds = 0;
};

// Parses "2024-05-01T12:30:00+02:00" (optionally with a fraction of a second,
// or "Z" for UTC).
Result<Timestamp> parseRFC3339(std::string_view text);

// "2024-05-01T10:30:00Z" for offset 0, else "...+02:00"; whole seconds.
std::string formatRFC3339(int64_t unixSeconds, int32_t offsetSeconds);
std::string formatRFC3339UTC(int64_t unixSeconds);
// In the machine's local time zone.
std::string formatRFC3339Local(int64_t unixSeconds);
// The local time zone's offset from UTC at that moment, in seconds.
int32_t localOffsetSeconds(int64_t unixSeconds);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};
CivilDate civilFromDays(int64_t days);

}  // namespace keepframe
