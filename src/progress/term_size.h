#pragma once

#include <optional>

namespace keepframe {

struct TermSize {
  int cols = 80;
  int rows = 24;
};

// The window size of the terminal open on `fd`, or none when `fd` is not a
// terminal (a file, a pipe). A terminal that reports no size is taken as
// 80 x 24.
std::optional<TermSize> terminalSize(int fd);

}  // namespace keepframe
