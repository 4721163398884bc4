#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Text formats of the progress display and of the completed-asset lines.
namespace keepframe {

// "" for 0 or less, "%d B" below 1 KiB, "%.1f KB" below 1 MiB, else "%.1f MB".
std::string formatSize(int64_t bytes);
// "" for 0 or less, "%.0f B/s", "%.1f KB/s" or "%.1f MB/s".
std::string formatSpeed(double bytesPerSec);
// Rounded to whole seconds: "%ds" below a minute, else "%dm%02ds".
std::string formatDuration(std::chrono::nanoseconds d);

// Terminal columns of a text: 2 for East Asian wide code points (emoji
// presented as emoji among them), 1 for every other code point and for every
// byte that is not UTF-8.
int64_t runeWidth(std::string_view s);
// The same, except that control sequences (ESC [ ... letter, such as
// colours) take no column.
int64_t visibleWidth(std::string_view s);
// The text as it is when it fits in `width` columns; otherwise cut at a code
// point to at most width - 3 columns, colours reset, and ended with "...".
// Control sequences take no column. Never padded.
std::string fitToWidth(std::string_view s, int64_t width);
// The text with every control character but tab and carriage return (an
// escape in a file or album name, a line feed) replaced by U+FFFD, so that a
// name cannot move the cursor or change colours.
std::string printableText(std::string_view s);

// The text padded with blanks to `width` columns (80 when not positive), or
// cut at a code point to at most width - 3 columns and ended with "...".
std::string truncateOrPad(std::string_view s, int64_t width);

}  // namespace keepframe
