#include "progress/format.h"

#include <gtest/gtest.h>

#include <tuple>

namespace keepframe {
namespace {

using namespace std::chrono_literals;

TEST(FormatSize, UsesBytesKilobytesAndMegabytes) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, ""},
      {-5, ""},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {int64_t{5} * 1024 * 1024 * 1024, "5120.0 MB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(formatSize(bytes), want) << bytes;
}

TEST(FormatSpeed, UsesBytesKilobytesAndMegabytesPerSecond) {
  const std::pair<double, const char*> cases[] = {
      {0, ""},         {-1, ""},           {0.4, "0 B/s"},         {512.6, "513 B/s"},
      {1023.4, "1023 B/s"}, {1024, "1.0 KB/s"}, {1048575, "1024.0 KB/s"}, {3.5 * 1048576, "3.5 MB/s"},
  };
  for (const auto& [speed, want] : cases) EXPECT_EQ(formatSpeed(speed), want) << speed;
}

TEST(FormatDuration, RoundsToSecondsWithoutAnHourUnit) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0s, "0s"},
      {400ms, "0s"},
      {500ms, "1s"},
      {59400ms, "59s"},
      {59500ms, "1m00s"},
      {60s, "1m00s"},
      {3725s, "62m05s"},
      {2h, "120m00s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(formatDuration(d), want) << d.count();
}

TEST(RuneWidth, CountsWideCodePointsTwice) {
  const std::pair<const char*, int64_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"日本", 4},                 // U+65E5 U+672C
      {"한", 2},                   // U+D55C
      {"\xe3\x80\xbf", 1},         // U+303F is the one narrow code point of its range
      {"\xe3\x80\xbe", 2},         // U+303E
      {"ｱ", 1},                    // U+FF71 halfwidth katakana
      {"Ａ", 2},                   // U+FF21 fullwidth A
      {"\xf0\xa0\x80\x80", 2},     // U+20000
      // Emoji presented as emoji are drawn two columns wide; the cloud and
      // the skip marker are text symbols, one column.
      {"✅☁❌⏭", 6},
      {"\xf0\x9f\x93\xb7", 2},     // U+1F4F7 camera
      {"\xe2\x8c\x9a", 2},         // U+231A watch
      {"\xe2\x9c\x94", 1},         // U+2714 heavy check mark, a text symbol
      {"█▏░", 3},
      {"e\xcc\x81", 2},            // a combining mark still counts one
      {"\x1b[0m", 4},
      {"a\xff\xfe", 3},            // bad bytes count one each
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(runeWidth(s), want) << s;
}

TEST(VisibleWidth, ColourSequencesTakeNoColumn) {
  const std::pair<std::string, int64_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"\33[38;2;255;0;0m██\33[0m░", 3},
      {"✅ a", 4},
      {"\33[", 2},  // not a whole sequence: counted as text
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(visibleWidth(s), want) << s;
}

TEST(FitToWidth, KeepsWhatFitsAndCutsTheRestWithAnEllipsis) {
  const std::tuple<std::string, int64_t, std::string> cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 10, "abcdef"},
      {"abcdefg", 6, "abc..."},
      {"日本語の写真", 8, "日本..."},
      {"日本語の写真", 7, "日本..."},
      {"✅ IMG_0001.JPG", 10, "✅ IMG_..."},
      {"\33[31m████\33[0m░░", 5, "\33[31m██\33[0m..."},
      {"abc", 2, ".."},
      {"abc", 0, ""},
  };
  for (const auto& [s, width, want] : cases) {
    EXPECT_EQ(fitToWidth(s, width), want) << s << " at " << width;
    EXPECT_LE(visibleWidth(fitToWidth(s, width)), width) << s << " at " << width;
  }
}

TEST(PrintableText, ReplacesControlCharactersButTabAndCarriageReturn) {
  EXPECT_EQ(printableText("plain ✅ 日本"), "plain ✅ 日本");
  EXPECT_EQ(printableText("a\33[2Jb"), "a\uFFFD[2Jb");
  EXPECT_EQ(printableText("line\nfeed\x7f\xc2\x9b"), "line\uFFFDfeed\uFFFD\uFFFD");
  EXPECT_EQ(printableText("tab\tand\rreturn"), "tab\tand\rreturn");
  EXPECT_EQ(printableText("bad\xff"), "bad\xff");
}

TEST(TruncateOrPad, PadsOrCutsAtCodePoints) {
  std::string hundred(100, 'x');
  EXPECT_EQ(truncateOrPad(hundred, 80), std::string(77, 'x') + "...");
  EXPECT_EQ(truncateOrPad("0123456789", 80), "0123456789" + std::string(70, ' '));
  EXPECT_EQ(truncateOrPad("abc", 0), "abc" + std::string(77, ' '));
  EXPECT_EQ(truncateOrPad("abcd", 4), "abcd");
  EXPECT_EQ(truncateOrPad("abcde", 4), "a...");

  // 50 wide characters are 100 columns: 38 of them (76 columns) fit in 77.
  std::string cjk;
  for (int i = 0; i < 50; ++i) cjk += "日";
  std::string cut = truncateOrPad(cjk, 80);
  EXPECT_EQ(runeWidth(cut), 79);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_EQ(cut.substr(0, cut.size() - 3), cjk.substr(0, 38 * 3));
}

}  // namespace
}  // namespace keepframe
