// The window size is asked of a terminal only: a file, a pipe or a device
// that is no terminal has none, so nothing is drawn into it; a terminal
// that reports no usable size is taken as 80 x 24.
#include "progress/term_size.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace keepframe {
namespace {

// A pseudo-terminal pair, closed when it goes.
struct PseudoTerminal {
  PseudoTerminal() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~PseudoTerminal() {
    ::close(master);
    ::close(slave);
  }
  void resize(unsigned short cols, unsigned short rows) const {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  }
  int master = -1;
  int slave = -1;
};

TEST(TerminalSize, NothingButATerminalHasOne) {
  testing::ScratchDir dir;
  const int file = ::open(dir.write("log.txt", "").c_str(), O_WRONLY);
  ASSERT_GE(file, 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  const struct {
    const char* name;
    int fd;
  } cases[] = {{"a file", file}, {"a pipe", pipeEnds[1]}, {"a device that is no terminal", null}};
  for (const auto& c : cases) {
    EXPECT_FALSE(terminalSize(c.fd).has_value()) << c.name;
  }
  for (int fd : {file, pipeEnds[0], pipeEnds[1], null}) ::close(fd);
}

TEST(TerminalSize, ATerminalGivesItsWindowElseTheStandardSize) {
  const struct {
    const char* name;
    unsigned short cols, rows;
    int wantCols, wantRows;
  } cases[] = {
      {"its window", 132, 43, 132, 43},
      {"no size at all", 0, 0, 80, 24},
      {"columns without rows", 100, 0, 80, 24},
      {"rows without columns", 0, 30, 80, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    terminal.resize(c.cols, c.rows);
    const std::optional<TermSize> size = terminalSize(terminal.slave);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->cols, c.wantCols);
    EXPECT_EQ(size->rows, c.wantRows);
  }
}

}  // namespace
}  // namespace keepframe
