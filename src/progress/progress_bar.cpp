#include "progress/progress_bar.h"

#include <algorithm>

#include <fmt/format.h>

#include "progress/format.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;

// How often a run that draws no footer says how far it is.
constexpr std::chrono::seconds kSummaryInterval = 10s;

// Save and restore the cursor (position and attributes): the footer is
// drawn at absolute rows and the cursor goes back to the history.
constexpr std::string_view kSaveCursor = "\0337";
constexpr std::string_view kRestoreCursor = "\0338";

}  // namespace

progressBar::progressBar(std::ostream& w, int workers, Clock clock, Verbosity verbosity)
    : w_(w),
      console_(consoleOf(w)),
      mu_(console_ ? console_->mutex() : ownMutex_),
      terminal_(verbosity == Verbosity::normal && console_ && console_->measure().has_value()),
      quiet_(verbosity == Verbosity::quiet),
      colour_(console_ && console_->colour()),
      clock_(std::move(clock)),
      start_(clock_()),
      lastSummary_(start_),
      workers_(std::max(workers, 0)),
      workerState_(static_cast<size_t>(workers_)),
      rowOf_(static_cast<size_t>(workers_), -1) {}

progressBar::~progressBar() { clear(); }

std::unique_ptr<progressBar> newProgressBar(std::ostream& w, int workers, Verbosity verbosity) {
  return std::make_unique<progressBar>(w, workers, std::chrono::steady_clock::now, verbosity);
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
  int& row = rowOf_[static_cast<size_t>(i)];
  if (row < 0 && !filename.empty()) row = usedRows_++;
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
  if (quiet_) return;
  if (!terminal_) {
    summaryLocked();
    return;
  }
  layoutLocked();
  if (up_) drawFooterLocked();
}

void progressBar::logCompleted(const std::string& line) {
  if (quiet_) return;
  logFailed(line);
}

void progressBar::logFailed(const std::string& line) {
  std::lock_guard lock(mu_);
  if (terminal_) layoutLocked();
  historyLineLocked(line);
  if (up_) drawFooterLocked();
}

void progressBar::clear() {
  std::lock_guard lock(mu_);
  takeDownLocked();
}

void progressBar::historyLineLocked(std::string_view line) {
  if (!up_) {
    writeLocked(printableText(line) + "\n");
    return;
  }
  // The cursor is on the first free row of the history; a line feed on the
  // last row of the scrolling region scrolls the history up by one, and the
  // top row goes into the terminal's scrollback.
  writeLocked(fmt::format("\r\33[2K{}\n", printableText(line)));
}

int64_t progressBar::footerRowsFor(const TermSize& size) const {
  const int64_t barRows = 2;
  const int64_t rows = size.rows;
  if (rows < barRows + 1) return 0;
  return std::min<int64_t>(usedRows_, rows - barRows - 1) + barRows;
}

void progressBar::layoutLocked() {
  const TermSize size = console_->measure().value_or(TermSize{});
  const int64_t lines = footerRowsFor(size);
  if (up_ && size.cols == width_ && size.rows == termH_ && lines == footerLines_) return;

  std::string out;
  if (up_) {
    // The old footer's rows are below the cursor, wherever a resize has
    // moved them: erase them with the whole screen scrolling again.
    out += fmt::format("{}\33[r{}\33[J", kSaveCursor, kRestoreCursor);
  }
  width_ = size.cols;
  termH_ = size.rows;
  footerLines_ = lines;
  if (lines == 0) {
    // Too small a terminal: lines are printed as they come.
    if (up_) {
      up_ = false;
      console_->detachLocked();
    }
    writeLocked(out);
    return;
  }
  // Line feeds scroll whatever was printed last above the rows the footer
  // takes (into the scrollback when the screen is full), then the cursor
  // goes back up to the first free row. Setting the scrolling region moves
  // the cursor home, so it is saved around that.
  out += '\r';
  out.append(static_cast<size_t>(lines), '\n');
  out += fmt::format("\33[{}A", lines);
  out += fmt::format("{}\33[1;{}r{}", kSaveCursor, termH_ - lines, kRestoreCursor);
  writeLocked(out);
  if (!up_) console_->attachLocked(this);
  up_ = true;
}

void progressBar::drawFooterLocked() {
  const std::chrono::nanoseconds elapsed = clock_() - start_;
  const int64_t top = termH_ - footerLines_ + 1;
  const int64_t workerRows = footerLines_ - 2;
  std::vector<const workerSlot*> rows(static_cast<size_t>(workerRows), nullptr);
  for (size_t i = 0; i < workerState_.size(); ++i) {
    if (rowOf_[i] >= 0 && rowOf_[i] < workerRows) rows[static_cast<size_t>(rowOf_[i])] = &workerState_[i];
  }

  std::string out = fmt::format("{}\33[?25l", kSaveCursor);
  for (int64_t r = 0; r < workerRows; ++r) {
    out += fmt::format("\33[{};1H\33[2K", top + r);
    const workerSlot* slot = rows[static_cast<size_t>(r)];
    if (slot && !slot->filename.empty()) out += fitToWidth(renderWorkerLine(*slot, colour_), width_);
  }
  out += fmt::format("\33[{};1H\33[2K{}", top + workerRows, renderLine(total_, elapsed, width_, colour_));
  out += fmt::format("\33[{};1H\33[2K{}", top + workerRows + 1, renderLine(album_, elapsed, width_, colour_));
  out += fmt::format("{}\33[?25h", kRestoreCursor);
  writeLocked(out);
}

void progressBar::takeDownLocked() {
  if (!up_) return;
  // Erasing from the cursor, on the first free row of the history, takes
  // the whole footer; the cursor stays there for whatever comes next.
  writeLocked(fmt::format("{}\33[r{}\33[J\33[?25h", kSaveCursor, kRestoreCursor));
  up_ = false;
  footerLines_ = 0;
  console_->detachLocked();
}

void progressBar::summaryLocked() {
  const auto now = clock_();
  if (now - lastSummary_ < kSummaryInterval) return;
  lastSummary_ = now;
  writeLocked(renderProgressSummary(total_, album_.detail, now - start_) + "\n");
}

void progressBar::writeLocked(std::string_view bytes) {
  if (console_) {
    // A display that cannot be written to is no reason to stop a backup.
    (void)console_->writeLocked(bytes);
    return;
  }
  w_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  w_.flush();
}

}  // namespace keepframe
