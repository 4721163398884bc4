#include "progress/render.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "progress/format.h"

namespace keepframe {
namespace {

// Columns of a bar row besides the bar and the right-hand text: the label
// padded to six, " [", "] ", the percentage in three, "%" and two blanks.
constexpr int64_t kFixedColumns = 16;
constexpr int64_t kMinBar = 3;
constexpr int64_t kMaxBar = 40;

// Float products truncated toward zero and kept to one byte, as a colour
// channel must be whatever the percentage.
uint8_t channel(double value) { return static_cast<uint8_t>(static_cast<int64_t>(value)); }

std::string joinWithBlanks(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string renderBar(int64_t pct, int64_t barWidth, bool colour) {
  if (barWidth < 1) return "";
  double filled = static_cast<double>(pct) / 100 * static_cast<double>(barWidth);
  int64_t fullBlocks = static_cast<int64_t>(filled);
  double partial = filled - static_cast<double>(fullBlocks);

  uint8_t r = 255, g = 255;
  if (pct > 50) {
    r = channel(static_cast<double>(100 - pct) * 5.1);
  } else {
    g = channel(static_cast<double>(pct) * 5.1);
  }
  std::string out = colour ? fmt::format("\33[38;2;{};{};0m", r, g) : "";
  int64_t cells = std::clamp<int64_t>(fullBlocks, 0, barWidth);
  for (int64_t i = 0; i < cells; ++i) out += "█";
  if (fullBlocks < barWidth) {
    static const char* const kEighths[] = {"▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    int64_t idx = static_cast<int64_t>(8 * partial);
    if (idx >= 1) {
      out += kEighths[idx - 1];
      ++cells;
    }
  }
  if (colour) out += "\33[0m";
  for (; cells < barWidth; ++cells) out += "░";
  return out;
}

std::string renderLine(const barLine& b, std::chrono::nanoseconds elapsed, int64_t width, bool colour) {
  using namespace std::chrono_literals;
  int64_t w = width > 0 ? width : 80;
  int64_t pct = b.total > 0 ? b.current * 100 / b.total : 0;
  std::string counter = b.total > 0 ? fmt::format("{}/{}", b.current, b.total) : "";

  std::string eta;
  if (pct >= 1 && pct <= 99 && elapsed > 500ms) {
    std::chrono::nanoseconds remaining = elapsed * (100 - pct) / pct;
    if (remaining > 1s) eta = formatDuration(remaining);
  }
  std::string tail = counter;
  if (!eta.empty()) tail += "  " + eta;

  // The detail (an album name) gives way first, so that the counter and the
  // estimate stay; the bar keeps its smallest width.
  const int64_t room = std::max<int64_t>(w - kFixedColumns - kMinBar, 0);
  std::string detail = printableText(b.detail);
  if (!detail.empty() && !tail.empty()) {
    detail = fitToWidth(detail, room - runeWidth(tail) - 2);
  } else {
    detail = fitToWidth(detail, room);
  }
  std::string right = detail.empty() || tail.empty() ? detail + tail : detail + "  " + tail;
  right = fitToWidth(right, room);

  int64_t barWidth = std::clamp<int64_t>(w - runeWidth(right) - kFixedColumns, kMinBar, kMaxBar);
  // Only a terminal narrower than the fixed text needs the whole row cut.
  return fitToWidth(fmt::format("{:<6} [{}] {:>3}%  {}", b.label, renderBar(pct, barWidth, colour), pct, right), w);
}

std::string renderProgressSummary(const barLine& total, const std::string& album, std::chrono::nanoseconds elapsed) {
  using seconds = std::chrono::duration<double>;
  std::string line = fmt::format("progress: {}/{}", total.current, total.total);
  if (total.total > 0) line += fmt::format(" ({}%)", total.current * 100 / total.total);
  line += ", " + formatDuration(elapsed) + " elapsed";
  const double secs = std::chrono::duration_cast<seconds>(elapsed).count();
  if (total.current > 0 && secs > 0) {
    const double perSecond = static_cast<double>(total.current) / secs;
    // A run of large originals may take minutes a file: a rate that rounds
    // to nothing says too little.
    line += perSecond >= 0.1 ? fmt::format(", {:.1f} files/s", perSecond)
                             : fmt::format(", {:.1f} files/min", perSecond * 60);
    if (total.current < total.total) {
      line += ", about " + formatDuration(elapsed * (total.total - total.current) / total.current) + " left";
    }
  }
  if (!album.empty()) line += ", album " + printableText(album);
  return line;
}

std::string renderWorkerLine(const workerSlot& slot, bool colour) {
  std::vector<std::string> parts;
  std::string size = formatSize(slot.size);
  std::string filename = printableText(slot.filename);
  if (slot.cloud == "cloud" && slot.progress > 0 && slot.progress < 1) {
    int64_t p = static_cast<int64_t>(100 * slot.progress);
    parts = {"☁", filename, fmt::format("[{}] {}%", renderBar(p, 20, colour), p)};
    if (slot.bytesTotal > 0) parts.push_back(formatSize(slot.bytesDone) + "/" + formatSize(slot.bytesTotal));
  } else if (slot.cloud == "cloud") {
    parts = {"☁", filename};
    if (!size.empty()) parts.push_back(size);
    parts.push_back("downloaded");
  } else {
    parts = {"✅", filename};
    if (!size.empty()) parts.push_back(size);
    parts.push_back("copied");
  }
  return joinWithBlanks(parts);
}

}  // namespace keepframe
