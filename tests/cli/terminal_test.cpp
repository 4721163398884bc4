// The built program in a terminal: run on a pseudo-terminal whose output
// feeds a terminal emulator, and what is left on the screen and in the
// scrollback checked as a person would see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/paths.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/terminal/pty_process.h"
#include "support/terminal/vterm_screen.h"
#include "support/built_programs.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::PtyProcess;
using testing::runProcess;
using testing::ScratchDir;
using testing::VtermScreen;

using testing::sampleTool;

struct Size {
  int cols;
  int rows;
};

// A footer row, wherever it may have been left: the bar rows, or a worker
// row (the asset's own name and "copied", where a completed line has the
// exported file's name, its size and " - " between them).
bool looksLikeFooter(const std::string& row) {
  const bool workerRow = row.starts_with("✅ ") && row.ends_with(" copied") && row.find(" - ") == std::string::npos;
  return row.starts_with("Total  [") || row.starts_with("Album  [") || workerRow;
}

// The rows of the screen and the scrollback, as the emulator holds them.
std::vector<std::string> allRows(const VtermScreen& screen) {
  std::vector<std::string> rows = screen.scrollback();
  for (const std::string& row : screen.screen()) rows.push_back(row);
  return rows;
}

// The lines that follow one another in `lines` from the first that equals
// `first`, up to `count` of them.
std::vector<std::string> runFrom(const std::vector<std::string>& lines, const std::string& first, size_t count) {
  auto at = std::find(lines.begin(), lines.end(), first);
  std::vector<std::string> run;
  for (; at != lines.end() && run.size() < count; ++at) run.push_back(*at);
  return run;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// Completed-asset lines of a preview export: the exported files are named
// after their place in the run.
size_t completedRows(const std::vector<std::string>& rows) {
  return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.starts_with("✅ 00");
  }));
}

class TerminalRun : public ::testing::TestWithParam<Size> {
 protected:
  static void SetUpTestSuite() {
    library_ = std::make_unique<ScratchDir>();
    ProcessResult made = runProcess({sampleTool, library(), "--photos", "30", "--size", "640x480"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() { library_.reset(); }
  static std::string library() { return *library_ / "library"; }

  TerminalRun() : screen(GetParam().rows, GetParam().cols) {
    env = {{"KEEPFRAME_LIBRARY", library()},
           {"HOME", scratch / "home"},
           {"XDG_CACHE_HOME", scratch / "cache"},
           {"KEEPFRAME_CONFIG", scratch.write("none.toml", "")}};
  }

  // How many assets a backup exports, by its dry run.
  size_t plannedAssets() {
    ProcessResult dry = runProcess({KEEPFRAME_BINARY, "backup-all", "--out", scratch / "b", "--dry-run"}, env);
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    return static_cast<size_t>(std::count(dry.out.begin(), dry.out.end(), '\n'));
  }

  // A shell command line that prints `before` numbered lines, then runs
  // the program with `args` in its place. The program runs at the lowest
  // priority, so that the test, reading its output, keeps up with it.
  std::vector<std::string> afterLines(int before, const std::string& args) {
    return {"/bin/sh", "-c",
            "i=1; while [ $i -le " + std::to_string(before) + " ]; do echo \"before $i\"; i=$((i+1)); done; " +
                "exec nice -n 19 " + std::string(KEEPFRAME_BINARY) + " " + args};
  }

  // Whether the footer is on the screen, with at least one completed line
  // above it.
  bool footerUp() {
    std::vector<std::string> rows = screen.screen();
    return rows.back().starts_with("Album  [") && completedRows(allRows(screen)) > 0;
  }

  void expectNoFooterLeft() {
    for (const std::string& row : allRows(screen)) EXPECT_FALSE(looksLikeFooter(row)) << row;
  }

  ScratchDir scratch;
  std::map<std::string, std::string> env;
  VtermScreen screen;
  static std::unique_ptr<ScratchDir> library_;
};

std::unique_ptr<ScratchDir> TerminalRun::library_;

TEST_P(TerminalRun, EarlierOutputStaysAndTheFooterLeavesNoTrace) {
  const size_t assets = plannedAssets();
  PtyProcess run(afterLines(40, "backup-all --out b --concurrency 2"), env, scratch.path(), screen);
  EXPECT_EQ(run.finish(60s), 0);

  std::vector<std::string> lines = screen.transcript();
  // Every line printed before the run is in the scrollback, in order, and
  // the program's own first lines follow.
  std::vector<std::string> want = numbered("before ", 40);
  for (const char* line : {"requesting photo library access...", "access granted", "loading photo library tree...",
                           "found 8 albums, building index...",
                           "  indexed 36 files (0 skipped), exporting to b..."}) {
    want.push_back(line);
  }
  EXPECT_EQ(runFrom(lines, "before 1", want.size()), want);
  EXPECT_EQ(assets, 36u);
  EXPECT_EQ(completedRows(lines), assets);
  // The summary and the kind of copy it made come last, and the cursor
  // waits on the row below them.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "");
  EXPECT_EQ(lines[lines.size() - 2], "exported 36 preview files across 8 albums to b");
  EXPECT_EQ(lines.back(), "  previews at 1024 px (not originals)");
  expectNoFooterLeft();
  const std::vector<std::string> rows = screen.screen();
  const std::string& above = rows[static_cast<size_t>(screen.cursorRow()) - 1];
  EXPECT_FALSE(above.empty());
  EXPECT_TRUE(lines.back().ends_with(above)) << above;
  EXPECT_EQ(rows[static_cast<size_t>(screen.cursorRow())], "");
  EXPECT_EQ(screen.cursorCol(), 0);
}

TEST_P(TerminalRun, CtrlCLeavesTheNoticeAndNoStaleRows) {
  PtyProcess run(afterLines(10, "backup-all --out b --concurrency 1"), env, scratch.path(), screen);
  ASSERT_TRUE(run.pumpUntil([this] { return footerUp(); }, 60s));
  run.pause();
  run.type("\x03");
  run.resume();
  run.finish(60s);

  std::vector<std::string> lines = screen.transcript();
  EXPECT_EQ(runFrom(lines, "before 1", 10), numbered("before ", 10));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "received signal, finishing current file..."), 1);
  expectNoFooterLeft();
  // Interrupted: fewer assets than the whole library were exported.
  EXPECT_LT(completedRows(lines), 36u);
}

TEST_P(TerminalRun, AResizeDuringTheRunLeavesNoRowsBehind) {
  PtyProcess run(afterLines(30, "backup-all --out b --concurrency 1"), env, scratch.path(), screen);
  ASSERT_TRUE(run.pumpUntil([this] { return footerUp(); }, 60s));
  run.pause();
  // To the other of the two sizes.
  const Size next = GetParam().cols == 80 ? Size{40, 30} : Size{80, 24};
  run.resize(next.rows, next.cols);
  run.resume();
  EXPECT_EQ(run.finish(60s), 0);

  // A narrower terminal cuts the rows it had, so rows are compared, not
  // lines.
  std::vector<std::string> rows = allRows(screen);
  EXPECT_EQ(runFrom(rows, "before 1", 30), numbered("before ", 30));
  EXPECT_EQ(completedRows(rows), 36u);
  expectNoFooterLeft();
  // The footer was drawn at the new size: its last rows were the bottom of
  // the new screen, and the summary is the last text.
  std::vector<std::string> transcript = screen.transcript();
  ASSERT_GE(transcript.size(), 2u);
  EXPECT_EQ(transcript[transcript.size() - 2], "exported 36 preview files across 8 albums to b");
  EXPECT_EQ(transcript.back(), "  previews at 1024 px (not originals)");
}

// With the summary record piped away, the footer still fits the terminal
// it is drawn on: standard error's.
TEST_P(TerminalRun, TheFooterIsSizedFromStandardError) {
  PtyProcess run(afterLines(0, "backup-all --out b --concurrency 1 --json > summary.json"), env, scratch.path(),
                 screen);
  ASSERT_TRUE(run.pumpUntil([this] { return footerUp(); }, 60s));
  run.pause();
  // The bottom rows are the bar rows, whole: the Total row ends with its
  // counter (or the estimate after it).
  std::vector<std::string> rows = screen.screen();
  const std::string& total = rows[rows.size() - 2];
  EXPECT_TRUE(total.starts_with("Total  [")) << total;
  EXPECT_NE(total.find("/36"), std::string::npos) << total;
  run.resume();
  EXPECT_EQ(run.finish(60s), 0);
  expectNoFooterLeft();
  EXPECT_EQ(scratch.read("summary.json"),
            "{\"exported\":36,\"failed\":0,\"total\":36,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":"
            "0,\"sounds_not_included\":0}\n");
}

INSTANTIATE_TEST_SUITE_P(Widths, TerminalRun, ::testing::Values(Size{80, 24}, Size{40, 30}), [](const auto& info) {
  return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
});

// Standard error in a file: the lines a log wants, and no control sequence.
TEST(RedirectedRun, StandardErrorInAFileHoldsNoEscapeSequence) {
  ScratchDir scratch;
  ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "6", "--size", "160x120"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ProcessResult run = runProcess({"/bin/sh", "-c",
                                  "exec " + std::string(KEEPFRAME_BINARY) + " backup-all --out " + scratch / "b" +
                                      " --concurrency 2 2> " + scratch / "err.txt"},
                                 {{"KEEPFRAME_LIBRARY", scratch / "library"},
                                  {"HOME", scratch / "home"},
                                  {"XDG_CACHE_HOME", scratch / "cache"}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string err = scratch.read("err.txt");
  EXPECT_EQ(err.find('\33'), std::string::npos) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  EXPECT_NE(err.find(" - copied\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\nexported "), std::string::npos) << err;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// --quiet (or -q): the failures and the summary, nothing else.
TEST(RedirectedRun, QuietSaysOnlyFailuresAndTheSummary) {
  ScratchDir scratch;
  ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "4", "--size", "160x120"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string photo;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch / "library")) {
    if (entry.path().extension() == ".jpg") photo = entry.path().string();
  }
  ASSERT_FALSE(photo.empty());
  const std::string whole = scratch.read(photo.substr(scratch.path().size() + 1));
  const std::string cut = scratch.write("library/Damaged/cut.jpg", whole.substr(0, whole.size() / 3));

  for (const char* flag : {"--quiet", "-q"}) {
    const std::string out = scratch / (std::string("b") + flag);
    ProcessResult run = runProcess({KEEPFRAME_BINARY, "backup-all", "--out", out, flag, "--json"},
                                   {{"KEEPFRAME_LIBRARY", scratch / "library"},
                                    {"HOME", scratch / "home"},
                                    {"XDG_CACHE_HOME", scratch / "cache"}});
    EXPECT_EQ(run.exitCode, 2) << flag << "\n" << run.err;
    EXPECT_NE(run.out.find("\"failed\":1"), std::string::npos) << run.out;
    std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 4u) << flag << "\n" << run.err;
    EXPECT_TRUE(lines[0].starts_with("❌ cut.jpg: ")) << lines[0];
    // The failure names the file once.
    const size_t named = lines[0].find(cut);
    EXPECT_NE(named, std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(cut, named + 1), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].starts_with("exported ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" to " + out + " (1 failed)")) << lines[2];
    EXPECT_EQ(lines[3], "  previews at 1024 px (not originals)");
  }
}

// TERM=dumb: a terminal that cannot move the cursor gets the lines a file
// gets, with no footer and no carriage return.
TEST(DumbTerminal, GetsPlainLines) {
  ScratchDir scratch;
  ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "4", "--size", "160x120"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  VtermScreen screen(24, 80);
  PtyProcess run({KEEPFRAME_BINARY, "backup-all", "--out", "b"},
                 {{"KEEPFRAME_LIBRARY", scratch / "library"},
                  {"HOME", scratch / "home"},
                  {"XDG_CACHE_HOME", scratch / "cache"},
                  {"TERM", "dumb"}},
                 scratch.path(), screen);
  EXPECT_EQ(run.finish(60s), 0);
  const std::vector<std::string> lines = screen.transcript();
  for (const std::string& line : lines) {
    EXPECT_FALSE(looksLikeFooter(line)) << line;
    EXPECT_FALSE(line.starts_with("  indexing: ")) << line;
  }
  EXPECT_GT(completedRows(lines), 0u);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("exported "); }),
            lines.end());
}

}  // namespace
}  // namespace keepframe
