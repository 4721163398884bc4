#include "progress/format.h"


#include <fmt/format.h>

#include "base/utf8.h"

namespace keepframe {
namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

int64_t codePointWidth(char32_t c) {
  struct Range {
    char32_t from, to;
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F}, {0x2329, 0x232A}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE6F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  if (c == 0x303F) return 1;
  for (const Range& r : kWide) {
    if (c >= r.from && c <= r.to) return 2;
  }
  return 1;
}

// Width of the code point at the start of `s` (a bad byte counts as one
// column) and its size in bytes.
std::pair<int64_t, size_t> firstCodePoint(std::string_view s) {
  Utf8Rune r = decodeUtf8(s);
  return {r.valid ? codePointWidth(r.code) : 1, r.valid ? r.size : 1};
}

}  // namespace

std::string formatSize(int64_t bytes) {
  if (bytes <= 0) return "";
  if (bytes < kKiB) return fmt::format("{} B", bytes);
  if (bytes < kMiB) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / kKiB);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMiB);
}

std::string formatSpeed(double bytesPerSec) {
  if (!(bytesPerSec > 0)) return "";
  if (bytesPerSec < kKiB) return fmt::format("{:.0f} B/s", bytesPerSec);
  if (bytesPerSec < kMiB) return fmt::format("{:.1f} KB/s", bytesPerSec / kKiB);
  return fmt::format("{:.1f} MB/s", bytesPerSec / kMiB);
}

std::string formatDuration(std::chrono::nanoseconds d) {
  // Halves round away from zero.
  int64_t ns = d.count();
  int64_t seconds = ns >= 0 ? (ns + 500'000'000) / 1'000'000'000 : -((-ns + 500'000'000) / 1'000'000'000);
  if (seconds < 60) return fmt::format("{}s", seconds);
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
  int64_t w = width > 0 ? width : 80;
  int64_t have = runeWidth(s);
  if (have <= w) return std::string(s) + std::string(static_cast<size_t>(w - have), ' ');
  std::string out;
  int64_t used = 0;
  while (!s.empty()) {
    auto [cw, size] = firstCodePoint(s);
    if (used + cw > w - 3) break;
    out.append(s.substr(0, size));
    used += cw;
    s.remove_prefix(size);
  }
  return out + "...";
}

}  // namespace keepframe
