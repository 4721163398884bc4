#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "progress/render.h"

namespace keepframe {

// The live footer of an export run: one row per worker, a Total row and an
// Album row at the bottom of the terminal, with completed-asset lines
// scrolling in the region above. Every operation holds one lock for its
// whole duration, so redraws and lines from different threads never mix.
//
// Setters only change state; nothing is written until draw() or
// logCompleted(). The control sequences are written whatever the writer is.
class progressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  progressBar(std::ostream& w, int workers, Clock clock = std::chrono::steady_clock::now);

  void setTotal(int64_t current, int64_t total, const std::string& detail);
  void setAlbum(const std::string& name, int64_t current, int64_t total);
  // Out-of-range rows are ignored. Clears the row's download progress.
  void setWorker(int i, const std::string& filename, int64_t size, const std::string& cloud,
                 const std::string& status);
  void updateWorkerProgress(int i, double progress, int64_t bytesDone, int64_t bytesTotal);

  // Redraws the footer (setting the scrolling region first if the terminal
  // size changed).
  void draw();
  // Prints one line at the bottom of the scrolling region, then redraws.
  void logCompleted(const std::string& line);
  // Gives the whole screen back to scrolling, with the cursor shown on the
  // last history row; the footer's rows stay until later output replaces
  // them. Writes nothing when nothing was drawn.
  void clear();

 private:
  void ensureScrollRegion();
  void drawFooterLocked();
  int64_t lastScrollRow() const;

  std::mutex mu_;
  std::ostream& w_;
  Clock clock_;
  int64_t width_ = 80;
  int64_t termH_ = 24;
  std::chrono::steady_clock::time_point start_;
  int workers_;
  int64_t footerLines_;
  bool scrollSet_ = false;
  barLine total_{0, 0, "Total", ""};
  barLine album_{0, 0, "Album", ""};
  std::vector<workerSlot> workerState_;
};

// A display for `workers` rows on `w`; writes nothing yet.
std::unique_ptr<progressBar> newProgressBar(std::ostream& w, int workers);

}  // namespace keepframe
