#include "progress/term_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace keepframe {

TermSize termSize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 && ws.ws_row != 0) {
    return {ws.ws_col, ws.ws_row};
  }
  return {};
}

std::function<TermSize()> termSizeFunc = termSize;

}  // namespace keepframe
