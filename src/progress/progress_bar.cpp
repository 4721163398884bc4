#include "progress/progress_bar.h"

#include <algorithm>

#include <fmt/format.h>

#include "progress/format.h"
#include "progress/term_size.h"

namespace keepframe {

progressBar::progressBar(std::ostream& w, int workers, Clock clock)
    : w_(w),
      clock_(std::move(clock)),
      start_(clock_()),
      workers_(std::max(workers, 0)),
      footerLines_(workers_ + 2),
      workerState_(static_cast<size_t>(workers_)) {}

std::unique_ptr<progressBar> newProgressBar(std::ostream& w, int workers) {
  return std::make_unique<progressBar>(w, workers);
}

void progressBar::setTotal(int64_t current, int64_t total, const std::string& detail) {
  std::lock_guard lock(mu_);
  total_ = {current, total, "Total", detail};
}

void progressBar::setAlbum(const std::string& name, int64_t current, int64_t total) {
  std::lock_guard lock(mu_);
  album_ = {current, total, "Album", name};
}

void progressBar::setWorker(int i, const std::string& filename, int64_t size, const std::string& cloud,
                            const std::string& status) {
  std::lock_guard lock(mu_);
  if (i < 0 || static_cast<size_t>(i) >= workerState_.size()) return;
  workerState_[static_cast<size_t>(i)] = {filename, size, cloud, 0, 0, 0, status};
}

void progressBar::updateWorkerProgress(int i, double progress, int64_t bytesDone, int64_t bytesTotal) {
  std::lock_guard lock(mu_);
  if (i < 0 || static_cast<size_t>(i) >= workerState_.size()) return;
  workerSlot& slot = workerState_[static_cast<size_t>(i)];
  slot.progress = progress;
  slot.bytesDone = bytesDone;
  slot.bytesTotal = bytesTotal;
  if (bytesDone > 0 && bytesTotal > 0) slot.size = bytesTotal;
}

void progressBar::draw() {
  std::lock_guard lock(mu_);
  ensureScrollRegion();
  drawFooterLocked();
}

void progressBar::logCompleted(const std::string& line) {
  std::lock_guard lock(mu_);
  ensureScrollRegion();
  // The line feed on the region's last row scrolls the history up by one.
  w_ << fmt::format("\33[{};1H\r\33[2K{}\n", lastScrollRow(), line);
  drawFooterLocked();
}

void progressBar::clear() {
  std::lock_guard lock(mu_);
  // Nothing was drawn: leave the screen and the cursor alone.
  if (!scrollSet_) return;
  // Resetting the region also homes the cursor on real terminals, so put it
  // back on the last history row: what is printed next continues the
  // history instead of overwriting the top of the screen.
  w_ << "\33[r" << fmt::format("\33[{};1H", lastScrollRow()) << "\33[?25h";
  w_.flush();
  scrollSet_ = false;
}

// The last row of the scrolling region. On a terminal no taller than the
// footer the region is row 1 alone; a row number below 1 would be an
// invalid control sequence.
int64_t progressBar::lastScrollRow() const { return std::max<int64_t>(1, termH_ - footerLines_); }

void progressBar::ensureScrollRegion() {
  TermSize size = termSizeFunc();
  if (size.cols == width_ && size.rows == termH_ && scrollSet_) return;
  width_ = size.cols;
  termH_ = size.rows;
  w_ << fmt::format("\33[1;{}r", lastScrollRow());
  scrollSet_ = true;
}

void progressBar::drawFooterLocked() {
  std::chrono::nanoseconds elapsed = clock_() - start_;
  int64_t top = lastScrollRow();
  w_ << "\33[?25l";
  for (int i = 0; i < workers_; ++i) {
    w_ << fmt::format("\33[{};1H\r\33[2K", top + 1 + i);
    const workerSlot& slot = workerState_[static_cast<size_t>(i)];
    if (!slot.filename.empty()) {
      w_ << truncateOrPad(renderWorkerLine(slot), width_);
    } else {
      w_ << std::string(static_cast<size_t>(std::max<int64_t>(width_, 0)), ' ');
    }
  }
  w_ << fmt::format("\33[{};1H\r\33[2K{}", top + workers_ + 1, renderLine(total_, elapsed, width_));
  w_ << fmt::format("\33[{};1H\r\33[2K{}", top + workers_ + 2, renderLine(album_, elapsed, width_));
  w_ << fmt::format("\33[{};1H", top);
  w_ << "\33[?25h";
  w_.flush();
}

}  // namespace keepframe
