#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "progress/console.h"
#include "progress/render.h"

namespace keepframe {

// The live footer of an export run: one row per worker, a Total row and an
// Album row at the bottom of the terminal, with completed-asset lines
// scrolling in the region above.
//
// The footer is drawn only when the stream is a console (standard error,
// see console.h) on a terminal. Anywhere else (a file, a pipe, a string
// stream) nothing but plain text is written: each completed-asset line, and
// from draw() a one-line summary every ten seconds.
//
// Setters only change state; nothing is written until draw() or
// logCompleted(). Every operation holds the console's lock (or the bar's own
// without a console) for its whole duration, so redraws, completed lines and
// whatever else is written to the stream never mix.
// How much a run says: everything, or (quiet) its failures only.
enum class Verbosity { normal, quiet };

class progressBar final : public HistorySink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  progressBar(std::ostream& w, int workers, Clock clock = std::chrono::steady_clock::now,
              Verbosity verbosity = Verbosity::normal);
  // Takes the footer down if it is still up.
  ~progressBar() override;
  progressBar(const progressBar&) = delete;
  progressBar& operator=(const progressBar&) = delete;

  void setTotal(int64_t current, int64_t total, const std::string& detail);
  void setAlbum(const std::string& name, int64_t current, int64_t total);
  // Out-of-range rows are ignored. Clears the row's download progress. A
  // worker gets a row on the screen the first time it is busy, so a run
  // takes only the rows its workers use.
  void setWorker(int i, const std::string& filename, int64_t size, const std::string& cloud,
                 const std::string& status);
  void updateWorkerProgress(int i, double progress, int64_t bytesDone, int64_t bytesTotal);

  // Redraws the footer, first making room for it when it is not up or no
  // longer fits (the terminal was resized, a worker row was added).
  void draw();
  // Prints one line into the history above the footer, then redraws. A
  // quiet display prints nothing.
  void logCompleted(const std::string& line);
  // The same for an asset that failed, which even a quiet display prints.
  void logFailed(const std::string& line);
  // Erases the footer and gives the whole screen back to scrolling, with the
  // cursor on the first free line below the history. Writes nothing when
  // the footer is not up.
  void clear();

  void historyLineLocked(std::string_view line) override;

 private:
  // Rows of the footer the terminal can show: the used worker rows and the
  // two bar rows, leaving at least one row of history; 0 when even that
  // does not fit.
  int64_t footerRowsFor(const TermSize& size) const;
  // Makes room for the footer when it is not up, or when the terminal size
  // or the rows it needs have changed.
  void layoutLocked();
  void drawFooterLocked();
  void takeDownLocked();
  void summaryLocked();
  void writeLocked(std::string_view bytes);

  std::mutex ownMutex_;
  std::ostream& w_;
  Console* console_;
  std::mutex& mu_;
  const bool terminal_;
  const bool quiet_;
  const bool colour_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastSummary_;
  int workers_;

  // The footer on the screen.
  bool up_ = false;
  int64_t width_ = 80;
  int64_t termH_ = 24;
  int64_t footerLines_ = 0;

  barLine total_{0, 0, "Total", ""};
  barLine album_{0, 0, "Album", ""};
  std::vector<workerSlot> workerState_;
  // The screen row (from 0) of each worker, -1 until it is first busy.
  std::vector<int> rowOf_;
  int usedRows_ = 0;
};

// A display for up to `workers` rows on `w`; writes nothing yet.
std::unique_ptr<progressBar> newProgressBar(std::ostream& w, int workers, Verbosity verbosity = Verbosity::normal);

}  // namespace keepframe
