/*
 * Checks the text renderers behind the progress display. renderBar draws a bar of full, partial
 * and shaded cells, coloured by its percent. renderLine fits a labelled bar, percent, counter and
 * estimate into a terminal width. renderWorkerLine shows one worker's copy or download, and
 * renderProgressSummary writes the plain line used without a terminal. Expected rows are partly
 * built with renderBar itself, so the line tests check layout and width, while the bar tests pin
 * the cells and colours. Passing false for colour drops the colour escape and its reset but keeps
 * every cell.
 */
#include "progress/render.h"

#include <gtest/gtest.h>

#include "progress/format.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;

// Joins n copies of s; the cell glyphs are multi-byte UTF-8, so the single-char std::string(n, c)
// constructor could not build them.
std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The bar's fill is width times pct / 100 cells. For example, 33% of 10 is 3.3, drawn as three
// full cells and one partial cell. The colour runs from red at 0 to green at 100. Up to 50 the red
// channel stays at 255 while green rises, and past 50 red falls.
TEST(RenderBar, ColoursFillsAndShades) {
  struct Case {
    int64_t pct, width;
    std::string want;
  };
  // Each row is the colour escape, then the full and partial cells, then the reset, then the
  // shaded cells. At 0% the escape and reset still appear with nothing between them. At 150% the
  // cells stop at the width.
  const Case cases[] = {
      {50, 10, "\33[38;2;255;254;0m" + repeat("█", 5) + "\33[0m" + repeat("░", 5)},
      {33, 10, "\33[38;2;255;168;0m" + repeat("█", 3) + "▎\33[0m" + repeat("░", 6)},
      {0, 4, "\33[38;2;255;0;0m\33[0m" + repeat("░", 4)},
      {100, 4, "\33[38;2;0;255;0m" + repeat("█", 4) + "\33[0m"},
      {25, 4, "\33[38;2;255;127;0m█\33[0m" + repeat("░", 3)},
      {75, 4, "\33[38;2;127;255;0m" + repeat("█", 3) + "\33[0m░"},
      {99, 20, "\33[38;2;5;255;0m" + repeat("█", 19) + "▊\33[0m"},
      {150, 4, "\33[38;2;2;255;0m" + repeat("█", 4) + "\33[0m"},  // never wider than the bar
      {50, 0, ""},
      {50, -3, ""},
  };
  // The message prints pct/width, so a failing case is found without counting cells.
  for (const Case& c : cases) EXPECT_EQ(renderBar(c.pct, c.width), c.want) << c.pct << "/" << c.width;
}

// NO_COLOR: the same cells, without the colour and its reset.
TEST(RenderBar, WithoutColourOnlyTheCells) {
  EXPECT_EQ(renderBar(50, 10, false), repeat("█", 5) + repeat("░", 5));
  EXPECT_EQ(renderBar(33, 10, false), repeat("█", 3) + "▎" + repeat("░", 6));
  // 37% of the 40-cell bar is 14.8 cells: fourteen full, one partial and twenty-five shaded, 40 in
  // all.
  EXPECT_EQ(renderLine({37, 100, "Total", ""}, 10s, 80, false),
            "Total  [" + repeat("█", 14) + "▊" + repeat("░", 25) + "]  37%  37/100  17s");
  // Progress 0.5 fills half of the 20-cell download bar. The byte counts are zero, so nothing
  // follows the percent.
  workerSlot downloading{"IMG_2.HEIC", 0, "cloud", 0.5, 0, 0, "exporting"};
  EXPECT_EQ(renderWorkerLine(downloading, false), "☁ IMG_2.HEIC [" + repeat("█", 10) + repeat("░", 10) + "] 50%");
}

// Rate is done / elapsed and time left is (total - done) / rate. For example, 10 of 40 in 20 s is
// 0.5 files/s, and 30 left at that rate is 1m00s. For 3 of 9 in 60 s, the rate per second would
// print as 0.0, so it is given per minute: 3.0, and 6 left takes 2m00s.
TEST(RenderProgressSummary, CountsRateAndTimeLeft) {
  struct Case {
    barLine total;
    std::string album;
    std::chrono::nanoseconds elapsed;
    std::string want;
  };
  // A zero total drops the percent and the estimate but keeps the rate. A control character in the
  // album name comes out as U+FFFD.
  const Case cases[] = {
      {{10, 40, "Total", ""},
       "Trips",
       20s,
       "progress: 10/40 (25%), 20s elapsed, 0.5 files/s, about 1m00s left, album Trips"},
      {{37, 100, "Total", ""}, "", 10s, "progress: 37/100 (37%), 10s elapsed, 3.7 files/s, about 17s left"},
      // Nothing done yet: no rate, no estimate.
      {{0, 40, "Total", ""}, "Trips", 12s, "progress: 0/40 (0%), 12s elapsed, album Trips"},
      // All done: a rate, nothing left to estimate.
      {{8, 8, "Total", ""}, "", 4s, "progress: 8/8 (100%), 4s elapsed, 2.0 files/s"},
      // Large files: a rate per minute rather than 0.0 a second.
      {{3, 9, "Total", ""}, "", 60s, "progress: 3/9 (33%), 1m00s elapsed, 3.0 files/min, about 2m00s left"},
      {{2, 0, "Total", ""}, "Bad\33[2Jname", 1s, "progress: 2/0, 1s elapsed, 2.0 files/s, album Bad\uFFFD[2Jname"},
  };
  for (const Case& c : cases) EXPECT_EQ(renderProgressSummary(c.total, c.album, c.elapsed), c.want);
}

// The fixed text is "Total  [" and "]  37%  ", eight columns each. The bar gets what that text and
// the right-hand part leave.
TEST(RenderLine, ShowsPercentCounterAndEstimate) {
  barLine total{37, 100, "Total", ""};
  // 10 s x 63 / 37 = 17.03 s left; right = "37/100  17s" (11 columns), bar 80 - 11 - 16 = 53 -> 40.
  EXPECT_EQ(renderLine(total, 10s, 80), "Total  [" + renderBar(37, 40) + "]  37%  37/100  17s");
  // A narrow terminal shrinks the bar: the fixed text takes 16 columns, so
  // 40 - 11 - 16 = 13 and 32 - 11 - 16 = 5; the rows are exactly as wide as
  // the terminal.
  EXPECT_EQ(renderLine(total, 10s, 40), "Total  [" + renderBar(37, 13) + "]  37%  37/100  17s");
  EXPECT_EQ(renderLine(total, 10s, 32), "Total  [" + renderBar(37, 5) + "]  37%  37/100  17s");
  // 30 - 11 - 16 = 3 cells. The album rows below keep that three-cell bar when the width runs
  // short and cut the name instead.
  EXPECT_EQ(renderLine(total, 10s, 30), "Total  [" + renderBar(37, 3) + "]  37%  37/100  17s");
  // Narrower than the smallest row: cut, never wider than the terminal.
  EXPECT_EQ(renderLine(total, 10s, 10), "Total  ...");
  // Width 0 means 80.
  EXPECT_EQ(renderLine(total, 10s, 0), renderLine(total, 10s, 80));
}

// Across these cases, an estimate appears only when more than a second is left. At 50 of 100, an
// elapsed 1 s leaves 1 s and is dropped, while 1001 ms leaves 1.001 s and is shown as 1s. A detail
// comes before the counter.
TEST(RenderLine, LeavesOutTheEstimateWhenItMeansNothing) {
  struct Case {
    const char* name;
    barLine line;
    std::chrono::nanoseconds elapsed;
    std::string right;
  };
  const Case cases[] = {
      {"at 0%", {0, 100, "Total", ""}, 10s, "0/100"},
      {"at 100%", {100, 100, "Total", ""}, 10s, "100/100"},
      {"first half second", {50, 100, "Total", ""}, 500ms, "50/100"},
      {"one second or less left", {50, 100, "Total", ""}, 1s, "50/100"},
      {"just over a second left", {50, 100, "Total", ""}, 1001ms, "50/100  1s"},
      {"detail and counter", {1, 4, "Total", "note"}, 0s, "note  1/4"},
      {"album row", {0, 0, "Album", "Trips"}, 10s, "Trips"},
      {"nothing", {0, 0, "Total", ""}, 10s, ""},
  };
  // Only the part from the percent sign on and the first eight bytes are compared, so the bar's
  // width plays no part here.
  for (const Case& c : cases) {
    std::string line = renderLine(c.line, c.elapsed, 80);
    std::string tail = "%  " + c.right;
    ASSERT_GE(line.size(), tail.size()) << c.name;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << c.name;
    // Both labels are five characters, which makes "label  [" exactly eight bytes.
    EXPECT_EQ(line.substr(0, 8), c.line.label + "  [") << c.name;
  }
  // A zero total still shows 0% and a fully shaded 40-cell bar.
  EXPECT_EQ(renderLine({0, 0, "Album", "Trips"}, 0s, 80), "Album  [" + renderBar(0, 40) + "]   0%  Trips");
}

// The name is cut before the bar shrinks. At 80 columns the 35-character name leaves 80 - 16 - 35
// = 29 cells. At 40 the three-cell bar leaves 21 columns, which is 18 characters of name plus
// "...". With the counter "  1/4" as well, 16 columns remain: 13 characters plus "...".
TEST(RenderLine, CutsTheAlbumNameFirstAndNeverExceedsTheWidth) {
  const std::string name = "Trips_and_holidays_in_the_mountains";
  struct Case {
    barLine line;
    std::chrono::nanoseconds elapsed;
    int64_t width;
    std::string want;
  };
  const Case cases[] = {
      {{0, 0, "Album", name}, 0s, 80, "Album  [" + renderBar(0, 29) + "]   0%  " + name},
      {{0, 0, "Album", name}, 0s, 40, "Album  [" + renderBar(0, 3) + "]   0%  Trips_and_holidays..."},
      {{0, 0, "Album", name}, 0s, 24, "Album  [" + renderBar(0, 3) + "]   0%  Tr..."},
      {{1, 4, "Total", name}, 0s, 40, "Total  [" + renderBar(25, 3) + "]  25%  Trips_and_hol...  1/4"},
      {{0, 0, "Album", "Bad\33[2Jname"}, 0s, 80,
       "Album  [" + renderBar(0, 40) + "]   0%  Bad\uFFFD[2Jname"},
  };
  for (const Case& c : cases) EXPECT_EQ(renderLine(c.line, c.elapsed, c.width), c.want) << c.width;

  // Widths are measured with visibleWidth rather than byte size, since the cells take several
  // bytes per column.
  for (int64_t width = 1; width <= 120; ++width) {
    for (const barLine& line : {barLine{0, 0, "Album", name}, barLine{37, 100, "Total", ""}}) {
      EXPECT_LE(visibleWidth(renderLine(line, 10s, width)), width) << line.label << " at " << width;
    }
  }
}

// A slot shows a download bar only when its state is exactly "cloud" and its progress lies between
// 0 and 1. Otherwise it is a finished row. The match is case-sensitive, so "Cloud" reads as a
// copy. A fraction is cut down, not rounded: 0.456 gives 45%. Bytes appear as done/total when both
// are set.
TEST(RenderWorkerLine, ShowsCopiedDownloadedOrTheDownloadBar) {
  struct Case {
    const char* name;
    workerSlot slot;
    std::string want;
  };
  const Case cases[] = {
      {"local, no size yet", {"IMG_1.JPG", 0, "local", 0, 0, 0, "exporting"}, "✅ IMG_1.JPG copied"},
      {"local with size", {"IMG_1.JPG", 2048, "", 0, 0, 0, "exporting"}, "✅ IMG_1.JPG 2.0 KB copied"},
      {"cloud before progress", {"IMG_2.HEIC", 0, "cloud", 0, 0, 0, "exporting"}, "☁ IMG_2.HEIC downloaded"},
      {"cloud finished", {"IMG_2.HEIC", 1024, "cloud", 1, 0, 0, "exporting"}, "☁ IMG_2.HEIC 1.0 KB downloaded"},
      {"cloud downloading",
       {"IMG_2.HEIC", 0, "cloud", 0.456, 0, 0, "exporting"},
       "☁ IMG_2.HEIC [" + renderBar(45, 20) + "] 45%"},
      {"cloud downloading with bytes",
       {"IMG_2.HEIC", 4096, "cloud", 0.5, 2048, 4096, "exporting"},
       "☁ IMG_2.HEIC [" + renderBar(50, 20) + "] 50% 2.0 KB/4.0 KB"},
      {"cloud state spelt differently", {"a", 0, "Cloud", 0.5, 0, 0, ""}, "✅ a copied"},
      {"control characters in the name", {"a\nb\33c", 0, "local", 0, 0, 0, ""}, "✅ a\uFFFDb\uFFFDc copied"},
  };
  for (const Case& c : cases) EXPECT_EQ(renderWorkerLine(c.slot), c.want) << c.name;
}

}  // namespace
}  // namespace keepframe
