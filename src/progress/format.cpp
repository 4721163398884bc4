/*
 * Formats sizes, speeds and durations for the progress display, and measures and fits text by
 * terminal columns. Widths come from decoding UTF-8 one code point at a time, with wide code
 * points counting as two columns and each undecodable byte as one. visibleWidth and fitToWidth
 * also skip ESC [ sequences, so colour codes take no columns. Both truncating functions stop three
 * columns short of the width and append "...".
 */
#include "progress/format.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "progress/wide_chars.h"

namespace keepframe {
namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

int64_t codePointWidth(char32_t c) { return isWideCodePoint(c) ? 2 : 1; }

// Width of the code point at the start of `s` (a bad byte counts as one
// column) and its size in bytes.
std::pair<int64_t, size_t> firstCodePoint(std::string_view s) {
  // An invalid sequence advances by one byte, so every loop makes progress and resynchronises on
  // the next byte.
  Utf8Rune r = decodeUtf8(s);
  return {r.valid ? codePointWidth(r.code) : 1, r.valid ? r.size : 1};
}

// The length of the control sequence (ESC [ parameters, then a final byte
// from @ to ~) at the start of `s`; 0 when there is none.
size_t controlSequenceLength(std::string_view s) {
  // Only ESC [ sequences count; a bare ESC or an unterminated sequence is measured as ordinary
  // bytes.
  if (s.size() < 2 || s[0] != '\33' || s[1] != '[') return 0;
  for (size_t i = 2; i < s.size(); ++i) {
    if (s[i] >= '@' && s[i] <= '~') return i + 1;
  }
  return 0;
}

}  // namespace

std::string formatSize(int64_t bytes) {
  // Zero and negative sizes print nothing.
  if (bytes <= 0) return "";
  if (bytes < kKiB) return fmt::format("{} B", bytes);
  // Binary units with one decimal: 1536 gives "1.5 KB", 1048576 gives "1.0 MB".
  if (bytes < kMiB) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / kKiB);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMiB);
}

std::string formatSpeed(double bytesPerSec) {
  // Written as a negated test so that NaN also yields an empty string.
  if (!(bytesPerSec > 0)) return "";
  if (bytesPerSec < kKiB) return fmt::format("{:.0f} B/s", bytesPerSec);
  if (bytesPerSec < kMiB) return fmt::format("{:.1f} KB/s", bytesPerSec / kKiB);
  return fmt::format("{:.1f} MB/s", bytesPerSec / kMiB);
}

std::string formatDuration(std::chrono::nanoseconds d) {
  // Halves round away from zero.
  int64_t ns = d.count();
  // 1.5 s gives 2, 1.4999 s gives 1, and -1.5 s gives -2.
  int64_t seconds = ns >= 0 ? (ns + 500'000'000) / 1'000'000'000 : -((-ns + 500'000'000) / 1'000'000'000);
  if (seconds < 60) return fmt::format("{}s", seconds);
  // 125 s gives "2m05s"; minutes never roll into hours, so 3700 s gives "61m40s".
  return fmt::format("{}m{:02}s", seconds / 60, seconds % 60);
}

int64_t runeWidth(std::string_view s) {
  int64_t width = 0;
  while (!s.empty()) {
    auto [w, size] = firstCodePoint(s);
    width += w;
    s.remove_prefix(size);
  }
  return width;
}

std::string truncateOrPad(std::string_view s, int64_t width) {
  // A width of zero or less falls back to 80 columns.
  int64_t w = width > 0 ? width : 80;
  int64_t have = runeWidth(s);
  if (have <= w) return std::string(s) + std::string(static_cast<size_t>(w - have), ' ');
  std::string out;
  int64_t used = 0;
  while (!s.empty()) {
    auto [cw, size] = firstCodePoint(s);
    // Keeps three columns for the ellipsis. A wide character crossing that limit is dropped whole,
    // so the result may be a column short. Width 6 turns "abcdefg" into "abc...".
    if (used + cw > w - 3) break;
    out.append(s.substr(0, size));
    used += cw;
    s.remove_prefix(size);
  }
  return out + "...";
}

std::string printableText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Utf8Rune r = decodeUtf8(s);
    // C0 and C1 controls other than tab and carriage return become U+FFFD; undecodable bytes are
    // copied unchanged because valid is false.
    const bool control = r.valid && (r.code < 0x20 || (r.code >= 0x7F && r.code < 0xA0)) && r.code != '\t' &&
                         r.code != '\r';
    if (control) {
      out += "\uFFFD";
    } else {
      out.append(s.substr(0, r.size));
    }
    s.remove_prefix(r.size);
  }
  return out;
}

int64_t visibleWidth(std::string_view s) {
  int64_t width = 0;
  while (!s.empty()) {
    if (size_t control = controlSequenceLength(s)) {
      s.remove_prefix(control);
      continue;
    }
    auto [w, size] = firstCodePoint(s);
    width += w;
    s.remove_prefix(size);
  }
  return width;
}

std::string fitToWidth(std::string_view s, int64_t width) {
  if (width < 0) width = 0;
  if (visibleWidth(s) <= width) return std::string(s);
  // Too narrow for any text plus an ellipsis: width 2 gives "..".
  if (width <= 3) return std::string(static_cast<size_t>(width), '.');
  std::string out;
  int64_t used = 0;
  bool coloured = false;
  while (!s.empty()) {
    if (size_t control = controlSequenceLength(s)) {
      // Sequences before the cut are copied whole and cost no columns.
      out.append(s.substr(0, control));
      coloured = true;
      s.remove_prefix(control);
      continue;
    }
    auto [cw, size] = firstCodePoint(s);
    if (used + cw > width - 3) break;
    out.append(s.substr(0, size));
    used += cw;
    s.remove_prefix(size);
  }
  // A cut inside a coloured part must not colour the ellipsis.
  if (coloured) out += "\33[0m";
  return out + "...";
}

}  // namespace keepframe
