/*
 * Maps environment values to footer and colour choices, and reads the window size of a terminal
 * descriptor.
 */
#include "progress/term_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>

namespace keepframe {

TerminalStyle terminalStyleFrom(const char* term, const char* noColor) {
  TerminalStyle style;
  style.footer = !(term && std::string_view(term) == "dumb");
  style.colour = !(noColor && *noColor);
  return style;
}

std::optional<TermSize> terminalSize(int fd) {
  if (!::isatty(fd)) return std::nullopt;
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 && ws.ws_row != 0) {
    return TermSize{ws.ws_col, ws.ws_row};
  }
  // A failed ioctl lands here too, so only isatty decides between no size and a size.
  return TermSize{};
}

}  // namespace keepframe
