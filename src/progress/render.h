#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Pure rendering of the footer's rows; the drawing lives in progress_bar.
namespace keepframe {

// The Total or Album row.
struct barLine {
  int64_t current = 0;
  int64_t total = 0;
  std::string label;  // "Total" or "Album"
  std::string detail;
};

// What one export worker is doing; an empty filename means idle.
struct workerSlot {
  std::string filename;
  int64_t size = 0;
  std::string cloud;
  double progress = 0;  // download progress, 0 to 1
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
  std::string status;  // "exporting" while busy
};

// A bar of `barWidth` cells at `pct` percent: coloured full and eighth
// blocks, the colour reset, then light-shade cells for the rest. Without
// `colour`, the blocks alone.
std::string renderBar(int64_t pct, int64_t barWidth, bool colour = true);
// "Label  [bar] pct%  detail  counter  eta", fitted to `width` columns.
std::string renderLine(const barLine& b, std::chrono::nanoseconds elapsed, int64_t width, bool colour = true);
// The line a run that draws no footer prints now and then: "progress:
// 10/40 (25%), 20s elapsed, 0.5 files/s, about 1m00s left, album Trips";
// the rate and the estimate once something is done, the estimate only
// while something is left.
std::string renderProgressSummary(const barLine& total, const std::string& album, std::chrono::nanoseconds elapsed);
// A busy worker row: the marker, file name, and size or download bar.
std::string renderWorkerLine(const workerSlot& slot, bool colour = true);

}  // namespace keepframe
