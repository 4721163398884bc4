#pragma once

#include <functional>

namespace keepframe {

struct TermSize {
  int cols = 80;
  int rows = 24;
};

// The window size of the terminal on standard output, or 80 x 24 when it
// cannot be measured (not a terminal, or a size of zero).
TermSize termSize();

// What the progress display measures through; tests fix the size here.
extern std::function<TermSize()> termSizeFunc;

}  // namespace keepframe
