/*
 * Converts between RFC 3339 text and Unix seconds with a UTC offset. daysFromCivil and
 * civilFromDays map proleptic Gregorian dates to and from day counts, using 400-year eras of
 * 146097 days and years that begin in March. parseRFC3339 checks every field and folds the offset
 * into unixSeconds. formatRFC3339 splits offset-adjusted seconds into a date and a time of day.
 * localOffsetSeconds gets the offset for local output from the C library and remembers the two
 * most recent quarter hours per thread.
 */
#include "base/rfc3339.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <ctime>

#include <fmt/format.h>

#include "base/quote.h"

namespace keepframe {

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years begin in March, so the leap day falls at the end of a year and January and February
  // count with the previous year. The month formula below then gives the first day of each month
  // counted from March: 0 for March, 31 for April, 306 for January.
  year -= month <= 2;
  // Floor division for negative years: year -1 falls in era -1, which keeps yoe in [0, 399].
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDate civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so mp 10 and 11 are January and February; the return adds one to
  // the year for them.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

namespace {

bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `width` digits at `pos`.
bool readDigits(std::string_view text, size_t& pos, size_t width, int& out) {
  if (pos + width > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  out = value;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

Result<Timestamp> parseRFC3339(std::string_view text) {
  auto bad = [&] { return errorf("cannot parse {} as RFC 3339 date-time", quote(text)); };
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !readDigits(text, pos, 2, second)) {
    return bad();
  }
  // The day is checked against the month length of the parsed year, so February 29 passes only in
  // a leap year, and a second of 60 is rejected.
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return bad();
  }
  Timestamp ts;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    size_t start = pos;
    int64_t nanos = 0;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the ninth are read but dropped, which truncates to nanoseconds; shorter
      // fractions are scaled up, so ".5" becomes 500000000.
      if (digits < 9) {
        nanos = nanos * 10 + (text[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (pos == start) return bad();
    for (; digits < 9; ++digits) nanos *= 10;
    ts.nanos = static_cast<int32_t>(nanos);
  }
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else {
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return bad();
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int offHour, offMinute;
    if (!readDigits(text, pos, 2, offHour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, offMinute) ||
        offHour > 23 || offMinute > 59) {
      return bad();
    }
    ts.offsetSeconds = sign * (offHour * 3600 + offMinute * 60);
  }
  if (pos != text.size()) return bad();
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted: +02:00 means UTC is two hours behind the written time, so an offset
  // of 7200 lowers unixSeconds by 7200.
  ts.unixSeconds = days * 86400 + hour * 3600 + minute * 60 + second - ts.offsetSeconds;
  return ts;
}

namespace {

// Writes `value` as exactly `width` digits (zero-padded) at `out`.
char* putDigits(char* out, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

std::string formatRFC3339(int64_t unixSeconds, int32_t offsetSeconds) {
  int64_t local = unixSeconds + offsetSeconds;
  // Floor division keeps secondsOfDay in [0, 86399] before the epoch: a local value of -1 gives
  // day -1 and secondsOfDay 86399.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secondsOfDay = local - days * 86400;
  CivilDate date = civilFromDays(days);
  // The buffer path writes exactly four year digits, so years outside 0 to 9999 go to fmt, which
  // can print a sign or more digits.
  if (date.year < 0 || date.year > 9999) {
    // Outside the four-digit years: rare enough for the general formatter.
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                  secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60);
    if (offsetSeconds == 0) return out + "Z";
    int32_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    return out + fmt::format("{}{:02}:{:02}", offsetSeconds < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  }
  // The longest output is 25 characters, 19 for the date and time plus 6 for an offset such as
  // +05:30, so 32 bytes are enough.
  char buffer[32];
  char* p = putDigits(buffer, date.year, 4);
  *p++ = '-';
  p = putDigits(p, date.month, 2);
  *p++ = '-';
  p = putDigits(p, date.day, 2);
  *p++ = 'T';
  p = putDigits(p, secondsOfDay / 3600, 2);
  *p++ = ':';
  p = putDigits(p, secondsOfDay / 60 % 60, 2);
  *p++ = ':';
  p = putDigits(p, secondsOfDay % 60, 2);
  if (offsetSeconds == 0) {
    *p++ = 'Z';
  } else {
    int32_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    *p++ = offsetSeconds < 0 ? '-' : '+';
    p = putDigits(p, magnitude / 3600, 2);
    *p++ = ':';
    p = putDigits(p, magnitude / 60 % 60, 2);
  }
  return std::string(buffer, p);
}

std::string formatRFC3339UTC(int64_t unixSeconds) { return formatRFC3339(unixSeconds, 0); }

int32_t localOffsetSeconds(int64_t unixSeconds) {
  // Zone offsets change only on quarter-hour boundaries, so one lookup serves
  // a whole quarter hour of the same zone. Listings ask for many nearby
  // moments, two per asset (when it was taken and when its file changed):
  // two remembered quarter hours serve both.
  constexpr int64_t kQuarterHour = 900;
  // Floor division again: second -1 falls in bucket -1, not bucket 0, so no bucket spans both
  // sides of zero.
  int64_t bucket = unixSeconds >= 0 ? unixSeconds / kQuarterHour : (unixSeconds - kQuarterHour + 1) / kQuarterHour;
  const char* zone = std::getenv("TZ");
  std::string_view zoneName = zone ? zone : "";
  struct Remembered {
    int64_t bucket = INT64_MIN;
    int32_t offset = 0;
  };
  thread_local Remembered remembered[2];
  thread_local std::string rememberedZone;
  thread_local size_t older = 0;
  // When TZ differs by value from the zone remembered last, both slots are emptied so that no
  // offset from the previous zone is reused.
  if (zoneName != rememberedZone) {
    remembered[0] = remembered[1] = Remembered{};
    rememberedZone = zoneName;
  }
  for (const Remembered& r : remembered) {
    if (r.bucket == bucket) return r.offset;
  }
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  // The slot overwritten alternates, so the two most recently computed quarter hours stay
  // remembered.
  remembered[older] = Remembered{bucket, static_cast<int32_t>(local.tm_gmtoff)};
  older = 1 - older;
  return static_cast<int32_t>(local.tm_gmtoff);
}

std::string formatRFC3339Local(int64_t unixSeconds) {
  return formatRFC3339(unixSeconds, localOffsetSeconds(unixSeconds));
}

}  // namespace keepframe
