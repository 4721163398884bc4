#pragma once

#include <optional>

namespace keepframe {

struct TermSize {
  int cols = 80;
  int rows = 24;
};

// What the environment asks of a terminal.
struct TerminalStyle {
  bool footer = true;  // false: plain lines, nothing drawn in place
  bool colour = true;
};

// TERM=dumb takes plain lines; NO_COLOR, when set and not empty, turns
// colour off. Either may be null (unset).
TerminalStyle terminalStyleFrom(const char* term, const char* noColor);

// The window size of the terminal open on `fd`, or none when `fd` is not a
// terminal (a file, a pipe). A terminal that reports no size is taken as
// 80 x 24.
std::optional<TermSize> terminalSize(int fd);

}  // namespace keepframe
