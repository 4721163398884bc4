#include "progress/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "progress/format.h"
#include "progress/term_size.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;

class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    termSizeFunc = [this] { return size; };
  }
  void TearDown() override { termSizeFunc = termSize; }

  // A clock that only moves when the test says so.
  progressBar::Clock clock() {
    return [this] { return std::chrono::steady_clock::time_point(now); };
  }
  std::string take() {
    std::string s = out.str();
    out.str("");
    return s;
  }

  TermSize size{80, 24};
  std::chrono::nanoseconds now{0};
  std::ostringstream out;
};

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST_F(ProgressBarTest, NothingIsWrittenUntilTheFirstDraw) {
  progressBar bar(out, 3, clock());
  bar.setTotal(1, 10, "");
  bar.setAlbum("Trips", 0, 0);
  bar.setWorker(0, "a.jpg", 0, "local", "exporting");
  bar.updateWorkerProgress(0, 0.5, 1, 2);
  EXPECT_EQ(out.str(), "");
}

TEST_F(ProgressBarTest, DrawsThreeWorkersOnAnEightyByTwentyFourTerminal) {
  progressBar bar(out, 3, clock());
  bar.setWorker(1, "IMG_0001.JPG", 2048, "local", "exporting");
  bar.setTotal(0, 10, "");
  bar.setAlbum("Trips", 0, 0);
  bar.draw();
  std::string want = "\33[1;19r"
                     "\33[?25l"
                     "\33[20;1H\r\33[2K" + blanks(80) +
                     "\33[21;1H\r\33[2K" + truncateOrPad("✅ IMG_0001.JPG 2.0 KB copied", 80) +
                     "\33[22;1H\r\33[2K" + blanks(80) +
                     "\33[23;1H\r\33[2K" + renderLine({0, 10, "Total", ""}, 0s, 80) +
                     "\33[24;1H\r\33[2K" + renderLine({0, 0, "Album", "Trips"}, 0s, 80) +
                     "\33[19;1H"
                     "\33[?25h";
  EXPECT_EQ(take(), want);

  // Same size: the scrolling region is not sent again.
  bar.draw();
  EXPECT_EQ(take().rfind("\33[?25l", 0), 0u);
}

TEST_F(ProgressBarTest, CompletedLinesGoOnTheLastScrollingRow) {
  progressBar bar(out, 3, clock());
  bar.logCompleted("✅ a.jpg - 1.0 KB - copied");
  std::string s = take();
  EXPECT_EQ(s.rfind("\33[1;19r\33[19;1H\r\33[2K✅ a.jpg - 1.0 KB - copied\n\33[?25l", 0), 0u) << s;
  EXPECT_EQ(s.substr(s.size() - 13), "\33[19;1H\33[?25h");
}

TEST_F(ProgressBarTest, FollowsAResizedTerminal) {
  progressBar bar(out, 1, clock());
  bar.draw();
  EXPECT_EQ(take().rfind("\33[1;21r", 0), 0u);
  size = {100, 40};
  bar.draw();
  std::string s = take();
  EXPECT_EQ(s.rfind("\33[1;37r\33[?25l\33[38;1H\r\33[2K" + blanks(100), 0), 0u);
  EXPECT_NE(s.find("\33[39;1H\r\33[2K" + renderLine({0, 0, "Total", ""}, 0s, 100)), std::string::npos);
}

TEST_F(ProgressBarTest, ClearReleasesTheRegionAndTheNextDrawSetsItAgain) {
  progressBar bar(out, 2, clock());
  bar.draw();
  take();
  bar.clear();
  // The region reset homes the cursor, so it is put back on the last history row.
  EXPECT_EQ(take(), "\33[r\33[20;1H\33[?25h");
  bar.clear();
  EXPECT_EQ(take(), "");
  bar.draw();
  EXPECT_EQ(take().rfind("\33[1;20r", 0), 0u);
}

TEST_F(ProgressBarTest, ClearBeforeAnyDrawWritesNothing) {
  progressBar bar(out, 2, clock());
  bar.clear();
  EXPECT_EQ(out.str(), "");
}

TEST_F(ProgressBarTest, EstimateUsesTimeSinceCreation) {
  now = 5s;
  progressBar bar(out, 1, clock());
  now = 15s;
  bar.setTotal(37, 100, "");
  bar.draw();
  EXPECT_NE(take().find("\33[23;1H\r\33[2K" + renderLine({37, 100, "Total", ""}, 10s, 80)), std::string::npos);
}

TEST_F(ProgressBarTest, WorkerRowsFollowSetAndProgressUpdates) {
  progressBar bar(out, 1, clock());
  bar.setWorker(0, "IMG_2.HEIC", 0, "cloud", "exporting");
  bar.updateWorkerProgress(0, 0.5, 2048, 4096);
  bar.setWorker(5, "ignored", 0, "", "");
  bar.updateWorkerProgress(-1, 0.5, 1, 1);
  bar.draw();
  workerSlot slot{"IMG_2.HEIC", 4096, "cloud", 0.5, 2048, 4096, "exporting"};
  EXPECT_NE(take().find("\33[22;1H\r\33[2K" + truncateOrPad(renderWorkerLine(slot), 80)), std::string::npos);

  // Setting the row again starts its progress over.
  bar.setWorker(0, "IMG_3.HEIC", 0, "cloud", "exporting");
  bar.draw();
  EXPECT_NE(take().find(truncateOrPad("☁ IMG_3.HEIC downloaded", 80)), std::string::npos);

  // An idle row is blank.
  bar.setWorker(0, "", 0, "", "");
  bar.draw();
  EXPECT_NE(take().find("\33[22;1H\r\33[2K" + blanks(80) + "\33[23;1H"), std::string::npos);
}

TEST_F(ProgressBarTest, ATerminalNoTallerThanTheFooterKeepsRowOne) {
  size = {40, 3};
  progressBar bar(out, 2, clock());
  bar.logCompleted("line");
  std::string s = take();
  EXPECT_EQ(s.rfind("\33[1;1r\33[1;1H\r\33[2Kline\n", 0), 0u) << s;
  EXPECT_NE(s.find("\33[2;1H\r\33[2K"), std::string::npos);
  EXPECT_NE(s.find("\33[5;1H\r\33[2K"), std::string::npos);
}

TEST_F(ProgressBarTest, ConcurrentCallersNeverInterleaveTheirWrites) {
  progressBar bar(out, 4, clock());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&bar, t] {
      for (int i = 0; i < 50; ++i) {
        bar.setWorker(t, "file" + std::to_string(i), i, "local", "exporting");
        bar.logCompleted("done " + std::to_string(t));
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every completed line is followed directly by a whole redraw.
  std::string s = out.str();
  size_t lines = 0;
  for (size_t pos = s.find("\33[2Kdone "); pos != std::string::npos; pos = s.find("\33[2Kdone ", pos + 1)) {
    ++lines;
    EXPECT_EQ(s.compare(pos + 10, 7, "\n\33[?25l"), 0);
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace keepframe
