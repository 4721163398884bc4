// What the footer leaves on a terminal: the display's output fed to a
// terminal emulator, as a terminal on standard error would receive it.
#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <thread>

#include "progress/console.h"
#include "progress/progress_bar.h"
#include "support/terminal/vterm_screen.h"

namespace keepframe {
namespace {

using testing::VtermScreen;

// Writes into the emulator, turning each line feed into carriage return and
// line feed as a terminal's line discipline does.
class ScreenBuf : public std::streambuf {
 public:
  explicit ScreenBuf(VtermScreen& screen) : screen_(screen) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    xsputn(&c, 1);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::string bytes;
    for (std::streamsize i = 0; i < n; ++i) {
      if (s[i] == '\n') bytes += '\r';
      bytes += s[i];
    }
    screen_.feed(bytes);
    return n;
  }

 private:
  VtermScreen& screen_;
};

struct Size {
  int cols;
  int rows;
};

class FooterScreen : public ::testing::TestWithParam<Size> {
 protected:
  FooterScreen() : screen(GetParam().rows, GetParam().cols) {}

  void resize(int cols, int rows) {
    screen.resize(rows, cols);
    size = TermSize{cols, rows};
  }
  std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
  }
  // Prints prior output, as a shell session before the run would.
  void printBefore(int lines) {
    for (const std::string& line : numbered("before ", 1, lines)) err << line << "\n";
  }
  // What a footer row would look like anywhere on the screen.
  static bool looksLikeFooter(const std::string& row) {
    const bool workerRow = row.ends_with(" copied") && row.find(" - ") == std::string::npos;
    return row.starts_with("Total ") || row.starts_with("Album ") || workerRow;
  }

  VtermScreen screen;
  TermSize size{GetParam().cols, GetParam().rows};
  ScreenBuf buf{screen};
  Console con{&buf, [this] { return std::optional<TermSize>(size); }};
  std::ostream err{&con};
};

TEST_P(FooterScreen, PriorOutputReachesTheScrollbackAndTheFooterLeavesNoTrace) {
  printBefore(40);
  std::vector<std::string> want = numbered("before ", 1, 40);
  {
    progressBar bar(err, 3);
    bar.setTotal(0, 20, "");
    for (int i = 1; i <= 20; ++i) {
      bar.setWorker(i % 3, "photo_" + std::to_string(i) + ".jpg", 1024, "local", "exporting");
      bar.setAlbum("Trips", 0, 0);
      bar.draw();
      // The footer is up: its rows are the last of the screen, the history
      // ends above them.
      std::vector<std::string> rows = screen.screen();
      ASSERT_TRUE(rows.back().starts_with("Album  [")) << rows.back();
      ASSERT_TRUE(rows[rows.size() - 2].starts_with("Total  [")) << rows[rows.size() - 2];
      bar.setTotal(i, 20, "");
      bar.logCompleted("done " + std::to_string(i));
      want.push_back("done " + std::to_string(i));
      if (i == 10) {
        std::thread([this] { err << "keepframe: a warning\n"; }).join();
        want.push_back("keepframe: a warning");
      }
    }
    bar.clear();
  }
  err << "after\n";
  want.push_back("after");

  EXPECT_EQ(screen.transcript(), want);
  for (const std::string& row : screen.transcript()) EXPECT_FALSE(looksLikeFooter(row)) << row;
  // The cursor waits on the first free row.
  std::vector<std::string> rows = screen.screen();
  EXPECT_EQ(rows[static_cast<size_t>(screen.cursorRow()) - 1], "after");
  EXPECT_EQ(screen.cursorCol(), 0);
}

TEST_P(FooterScreen, AnInterruptedRunLeavesNoWorkerRows) {
  printBefore(5);
  {
    progressBar bar(err, 3);
    for (int w = 0; w < 3; ++w) bar.setWorker(w, "busy_" + std::to_string(w) + ".jpg", 2048, "local", "exporting");
    bar.logCompleted("done 1");
    // The signal notice, written by another thread while the footer is up.
    std::thread([this] { err << "\nreceived signal, finishing current file...\n"; }).join();
    for (int w = 0; w < 3; ++w) bar.setWorker(w, "", 0, "", "");
    bar.logCompleted("done 2");
    bar.clear();
  }
  std::vector<std::string> want = numbered("before ", 1, 5);
  for (const char* line : {"done 1", "", "received signal, finishing current file...", "done 2"}) want.push_back(line);
  EXPECT_EQ(screen.transcript(), want);
  EXPECT_EQ(screen.screen()[static_cast<size_t>(screen.cursorRow()) - 1], "done 2");
  EXPECT_EQ(screen.cursorCol(), 0);
}

TEST_P(FooterScreen, AResizeMovesTheFooterWithoutLeavingRowsBehind) {
  printBefore(30);
  std::vector<std::string> want = numbered("before ", 1, 30);
  {
    progressBar bar(err, 2);
    bar.setWorker(0, "a.jpg", 0, "local", "exporting");
    bar.setWorker(1, "b.jpg", 0, "local", "exporting");
    for (int i = 1; i <= 5; ++i) bar.logCompleted("done " + std::to_string(i));
    // The other of the two sizes.
    if (GetParam().cols == 80) {
      resize(40, 30);
    } else {
      resize(80, 24);
    }
    for (int i = 6; i <= 12; ++i) bar.logCompleted("done " + std::to_string(i));
    // The bottom row is the Album row at the new width: a bar of 24 cells
    // fills 40 columns, 40 cells (the most) leave 80 columns room to spare.
    std::string shades;
    for (int cell = 0; cell < (size.cols == 40 ? 24 : 40); ++cell) shades += "░";
    EXPECT_EQ(screen.screen().back(), "Album  [" + shades + "]   0%");
    bar.clear();
  }
  for (int i = 1; i <= 12; ++i) want.push_back("done " + std::to_string(i));
  std::vector<std::string> got = screen.transcript();
  // A terminal keeps or drops the blank rows a resize opens up as it likes:
  // only the text counts.
  std::erase(got, std::string());
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Widths, FooterScreen, ::testing::Values(Size{80, 24}, Size{40, 30}),
                         [](const auto& info) { return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows); });

}  // namespace
}  // namespace keepframe
