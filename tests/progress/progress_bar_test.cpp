#include "progress/progress_bar.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "progress/console.h"
#include "progress/format.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;

// A bar on a console whose terminal size the test sets; `take` returns the
// bytes written since the last call.
class ProgressBarTest : public ::testing::Test {
 protected:
  // A clock that only moves when the test says so.
  progressBar::Clock clock() {
    return [this] { return std::chrono::steady_clock::time_point(now); };
  }
  std::string take() {
    std::string s = sink.str();
    sink.str("");
    return s;
  }

  std::optional<TermSize> size = TermSize{80, 24};
  std::chrono::nanoseconds now{0};
  std::stringbuf sink;
  Console con{&sink, [this] { return size; }};
  std::ostream err{&con};
};

TEST_F(ProgressBarTest, NothingIsWrittenUntilTheFirstDraw) {
  progressBar bar(err, 3, clock());
  bar.setTotal(1, 10, "");
  bar.setAlbum("Trips", 0, 0);
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.updateWorkerProgress(0, 0.5, 1, 2);
  EXPECT_EQ(sink.str(), "");
}

TEST_F(ProgressBarTest, MakesRoomThenDrawsThreeWorkersOnAnEightyByTwentyFourTerminal) {
  progressBar bar(err, 3, clock());
  bar.setWorker(0, "IMG_0000.JPG", 0, "local", "exporting");
  bar.setWorker(1, "IMG_0001.JPG", 2048, "local", "exporting");
  bar.setWorker(2, "IMG_0002.JPG", 0, "local", "exporting");
  bar.setTotal(0, 10, "");
  bar.setAlbum("Trips", 0, 0);
  bar.draw();
  // Five line feeds push what was printed last above the footer's five
  // rows, the cursor goes back up, and the region is set around a saved
  // cursor (setting it homes the cursor).
  std::string want = "\r\n\n\n\n\n\33[5A"
                     "\0337\33[1;19r\0338"
                     "\0337\33[?25l"
                     "\33[20;1H\33[2K✅ IMG_0000.JPG copied"
                     "\33[21;1H\33[2K✅ IMG_0001.JPG 2.0 KB copied"
                     "\33[22;1H\33[2K✅ IMG_0002.JPG copied"
                     "\33[23;1H\33[2K" + renderLine({0, 10, "Total", ""}, 0s, 80) +
                     "\33[24;1H\33[2K" + renderLine({0, 0, "Album", "Trips"}, 0s, 80) +
                     "\0338\33[?25h";
  EXPECT_EQ(take(), want);

  // Same size, same rows: only the footer is redrawn.
  bar.draw();
  EXPECT_EQ(take().rfind("\0337\33[?25l\33[20;1H", 0), 0u);
}

TEST_F(ProgressBarTest, CompletedLinesGoWhereTheCursorIsThenTheFooterIsRedrawn) {
  progressBar bar(err, 3, clock());
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.draw();
  take();
  bar.logCompleted("✅ a.jpg - 1.0 KB - copied");
  std::string s = take();
  EXPECT_EQ(s.rfind("\r\33[2K✅ a.jpg - 1.0 KB - copied\n\0337\33[?25l\33[22;1H\33[2K✅ a.jpg copied", 0), 0u) << s;
  EXPECT_EQ(s.substr(s.size() - 8), "\0338\33[?25h");
}

TEST_F(ProgressBarTest, ReservesOnlyTheWorkerRowsTheRunUses) {
  // A serial run on a display made for sixteen workers: one worker row.
  progressBar bar(err, 16, clock());
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.draw();
  std::string first = take();
  EXPECT_EQ(first.rfind("\r\n\n\n\33[3A\0337\33[1;21r\0338", 0), 0u) << first;

  // A worker busy for the first time gets a row: the footer grows by one,
  // the old one erased first.
  bar.setWorker(7, "b.jpg", 0, "local", "exporting");
  bar.draw();
  std::string grown = take();
  EXPECT_EQ(grown.rfind("\0337\33[r\0338\33[J\r\n\n\n\n\33[4A\0337\33[1;20r\0338", 0), 0u) << grown;
  EXPECT_NE(grown.find("\33[21;1H\33[2K✅ a.jpg copied\33[22;1H\33[2K✅ b.jpg copied"), std::string::npos) << grown;

  // An idle row stays, blank.
  bar.setWorker(7, "", 0, "", "");
  bar.draw();
  EXPECT_NE(take().find("\33[22;1H\33[2K\33[23;1H\33[2KTotal"), std::string::npos);
}

TEST_F(ProgressBarTest, FollowsAResizedTerminal) {
  progressBar bar(err, 1, clock());
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.draw();
  EXPECT_NE(take().find("\33[1;21r"), std::string::npos);
  size = TermSize{100, 40};
  bar.draw();
  std::string s = take();
  EXPECT_EQ(s.rfind("\0337\33[r\0338\33[J\r\n\n\n\33[3A\0337\33[1;37r\0338", 0), 0u) << s;
  EXPECT_NE(s.find("\33[39;1H\33[2K" + renderLine({0, 0, "Total", ""}, 0s, 100)), std::string::npos);
}

TEST_F(ProgressBarTest, ClearErasesTheFooterAndTheNextDrawMakesRoomAgain) {
  progressBar bar(err, 2, clock());
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.draw();
  take();
  bar.clear();
  // The whole screen scrolls again, the cursor stays on the first free row
  // and everything below it (the footer) is erased.
  EXPECT_EQ(take(), "\0337\33[r\0338\33[J\33[?25h");
  bar.clear();
  EXPECT_EQ(take(), "");
  bar.draw();
  EXPECT_EQ(take().rfind("\r\n\n\n\33[3A\0337\33[1;21r\0338", 0), 0u);
}

TEST_F(ProgressBarTest, ClearBeforeAnyDrawAndTheDestructorWithoutADrawWriteNothing) {
  {
    progressBar bar(err, 2, clock());
    bar.clear();
  }
  EXPECT_EQ(sink.str(), "");
}

TEST_F(ProgressBarTest, TheDestructorTakesDownAFooterLeftUp) {
  {
    progressBar bar(err, 1, clock());
    bar.draw();
    take();
  }
  EXPECT_EQ(take(), "\0337\33[r\0338\33[J\33[?25h");
  // The console no longer holds lines back for a footer.
  err << "after\n";
  EXPECT_EQ(take(), "after\n");
}

TEST_F(ProgressBarTest, EstimateUsesTimeSinceCreation) {
  now = 5s;
  progressBar bar(err, 1, clock());
  now = 15s;
  bar.setTotal(37, 100, "");
  bar.draw();
  EXPECT_NE(take().find("\33[23;1H\33[2K" + renderLine({37, 100, "Total", ""}, 10s, 80)), std::string::npos);
}

TEST_F(ProgressBarTest, WorkerRowsFollowSetAndProgressUpdates) {
  progressBar bar(err, 1, clock());
  bar.setWorker(0, "IMG_2.HEIC", 0, "cloud", "exporting");
  bar.updateWorkerProgress(0, 0.5, 2048, 4096);
  bar.setWorker(5, "ignored", 0, "", "");
  bar.updateWorkerProgress(-1, 0.5, 1, 1);
  bar.draw();
  workerSlot slot{"IMG_2.HEIC", 4096, "cloud", 0.5, 2048, 4096, "exporting"};
  EXPECT_NE(take().find("\33[22;1H\33[2K" + renderWorkerLine(slot) + "\33[23;1H"), std::string::npos);

  // Setting the row again starts its progress over.
  bar.setWorker(0, "IMG_3.HEIC", 0, "cloud", "exporting");
  bar.draw();
  EXPECT_NE(take().find("\33[22;1H\33[2K☁ IMG_3.HEIC downloaded\33[23;1H"), std::string::npos);

  // An idle row is erased.
  bar.setWorker(0, "", 0, "", "");
  bar.draw();
  EXPECT_NE(take().find("\33[22;1H\33[2K\33[23;1H"), std::string::npos);
}

TEST_F(ProgressBarTest, RowsNeverExceedTheWidth) {
  size = TermSize{40, 24};
  progressBar bar(err, 1, clock());
  bar.setWorker(0, "A_file_name_far_too_long_for_forty_columns.jpg", 2048, "local", "exporting");
  bar.setAlbum("Trips_and_holidays_in_the_mountains", 0, 0);
  bar.draw();
  std::string s = take();
  EXPECT_NE(s.find("\33[22;1H\33[2K✅ A_file_name_far_too_long_for_forty...\33[23;1H"), std::string::npos) << s;
  EXPECT_NE(s.find("\33[24;1H\33[2KAlbum  [" + renderBar(0, 3) + "]   0%  Trips_and_holidays...\0338"),
            std::string::npos)
      << s;
}

TEST_F(ProgressBarTest, ATerminalTooShortForTheWorkerRowsKeepsTheBarsAndOneHistoryRow) {
  size = TermSize{40, 4};
  progressBar bar(err, 2, clock());
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.setWorker(1, "b.jpg", 0, "local", "exporting");
  bar.logCompleted("line");
  std::string s = take();
  EXPECT_EQ(s.rfind("\r\n\n\n\33[3A\0337\33[1;1r\0338\r\33[2Kline\n", 0), 0u) << s;
  EXPECT_NE(s.find("\33[2;1H\33[2K✅ a.jpg copied\33[3;1H\33[2KTotal"), std::string::npos) << s;
  EXPECT_EQ(s.find("b.jpg"), std::string::npos);

  // Two rows leave no room for a footer: lines are printed as they come.
  size = TermSize{40, 2};
  bar.logCompleted("next");
  EXPECT_EQ(take(), "\0337\33[r\0338\33[Jnext\n");
}

TEST_F(ProgressBarTest, LinesFromOtherThreadsWaitForTheirLineEndAndGoAboveTheFooter) {
  progressBar bar(err, 1, clock());
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.draw();
  take();
  std::promise<void> begun, mainWrote, ended;
  std::thread other([&] {
    err << "keepframe: " << "a warning";
    begun.set_value();
    mainWrote.get_future().wait();
    err << " about the cache\nand a partial";
    ended.set_value();
  });
  begun.get_future().wait();
  EXPECT_EQ(take(), "");
  // Another thread's line goes out whole while the first is unfinished.
  err << "main line\n";
  EXPECT_EQ(take(), "\r\33[2Kmain line\n");
  mainWrote.set_value();
  ended.get_future().wait();
  other.join();
  EXPECT_EQ(take(), "\r\33[2Kkeepframe: a warning about the cache\n");
  bar.clear();
  // Text still waiting for its line end follows the erased footer.
  EXPECT_EQ(take(), "\0337\33[r\0338\33[J\33[?25hand a partial");
}

TEST_F(ProgressBarTest, ConcurrentCallersNeverInterleaveTheirWrites) {
  progressBar bar(err, 4, clock());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&bar, t, this] {
      for (int i = 0; i < 50; ++i) {
        bar.setWorker(t, "file" + std::to_string(i), i, "local", "exporting");
        bar.logCompleted("done " + std::to_string(t));
        err << "note " << t << "\n";
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every completed line is followed directly by a whole redraw, and every
  // other line is whole.
  std::string s = sink.str();
  size_t lines = 0;
  for (size_t pos = s.find("\33[2Kdone "); pos != std::string::npos; pos = s.find("\33[2Kdone ", pos + 1)) {
    ++lines;
    EXPECT_EQ(s.compare(pos + 10, 9, "\n\0337\33[?25l"), 0);
  }
  EXPECT_EQ(lines, 200u);
  size_t notes = 0;
  for (size_t pos = s.find("\33[2Knote "); pos != std::string::npos; pos = s.find("\33[2Knote ", pos + 1)) {
    ++notes;
    EXPECT_EQ(s[pos + 10], '\n');
  }
  EXPECT_EQ(notes, 200u);
}

// Standard error sent to a file or a pipe: plain lines, no control sequence.
TEST_F(ProgressBarTest, WithoutATerminalOnlyPlainTextIsWritten) {
  size.reset();
  progressBar bar(err, 3, clock());
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.setTotal(0, 40, "");
  bar.setAlbum("Trips", 0, 0);
  bar.draw();
  bar.logCompleted("✅ a.jpg - 1.0 KB - copied");
  err << "keepframe: a warning\n";
  now = 9s;
  bar.setTotal(1, 40, "");
  bar.draw();
  EXPECT_EQ(take(), "✅ a.jpg - 1.0 KB - copied\nkeepframe: a warning\n");
  // A long run says how far it is every ten seconds.
  now = 10s;
  bar.draw();
  now = 15s;
  bar.draw();
  now = 21s;
  bar.setTotal(10, 40, "");
  bar.draw();
  bar.clear();
  EXPECT_EQ(take(),
            "progress: 1/40 (2%), 10s elapsed, 0.1 files/s, about 6m30s left, album Trips\n"
            "progress: 10/40 (25%), 21s elapsed, 0.5 files/s, about 1m03s left, album Trips\n");
}

// --quiet: a failure is the only per-asset line; no footer, no progress
// line, whatever the stream is.
TEST_F(ProgressBarTest, AQuietDisplayPrintsFailuresOnly) {
  for (const bool terminal : {true, false}) {
    if (!terminal) size.reset();
    progressBar bar(err, 2, clock(), Verbosity::quiet);
    bar.setWorker(0, "a.jpg", 0, "local", "exporting");
    bar.setTotal(0, 3, "");
    bar.draw();
    bar.logCompleted("✅ a.jpg - 1.0 KB - copied");
    now += 30s;
    bar.draw();
    bar.logFailed("❌ b.jpg: render failed");
    bar.logCompleted("⏭ c.jpg");
    bar.clear();
    EXPECT_EQ(take(), "❌ b.jpg: render failed\n") << terminal;
  }
}

// A terminal that asks for no colour (NO_COLOR) still gets the footer, with
// plain bars; a dumb one gets the plain lines of a file.
TEST_F(ProgressBarTest, TheTerminalStyleDecidesColourAndFooter) {
  Console plainColours{&sink, [this] { return size; }, TerminalStyle{true, false}};
  std::ostream noColour{&plainColours};
  {
    progressBar bar(noColour, 1, clock());
    bar.setWorker(0, "a.jpg", 0, "local", "exporting");
    bar.setTotal(1, 4, "");
    bar.draw();
    bar.logFailed("❌ b.jpg: render failed");
  }
  std::string drawn = take();
  EXPECT_NE(drawn.find("\33[?25l"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Total  [" + renderBar(25, 40, false) + "]"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("\33[38;2;"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("\33[0m"), std::string::npos) << drawn;

  Console dumbConsole{&sink, [this] { return size; }, TerminalStyle{false, true}};
  std::ostream dumb{&dumbConsole};
  EXPECT_FALSE(rewritesInPlace(dumb));
  EXPECT_TRUE(rewritesInPlace(err));
  {
    progressBar bar(dumb, 1, clock());
    bar.setWorker(0, "a.jpg", 0, "local", "exporting");
    bar.draw();
    bar.logCompleted("✅ a.jpg - 1.0 KB - copied");
  }
  EXPECT_EQ(take(), "✅ a.jpg - 1.0 KB - copied\n");
}

TEST(TerminalStyle, ComesFromTermAndNoColor) {
  struct Case {
    const char* term;
    const char* noColor;
    bool footer;
    bool colour;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, true, true},
      {"dumb", nullptr, false, true},
      {"xterm", "1", true, false},
      {"dumb", "yes", false, false},
      // Set but empty does not count.
      {"xterm", "", true, true},
      {nullptr, nullptr, true, true},
      {"dumber", nullptr, true, true},
  };
  for (const Case& c : cases) {
    const TerminalStyle style = terminalStyleFrom(c.term, c.noColor);
    EXPECT_EQ(style.footer, c.footer) << (c.term ? c.term : "(unset)");
    EXPECT_EQ(style.colour, c.colour) << (c.noColor ? c.noColor : "(unset)");
  }
}

TEST(ProgressBarPlain, AStreamThatIsNoConsoleGetsPlainLines) {
  std::ostringstream out;
  progressBar bar(out, 2, [] { return std::chrono::steady_clock::time_point(); });
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.draw();
  bar.logCompleted("❌ b\33[2J.jpg: failed");
  bar.clear();
  EXPECT_EQ(out.str(), "❌ b\uFFFD[2J.jpg: failed\n");
}

}  // namespace
}  // namespace keepframe
