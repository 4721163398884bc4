#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/run_status.h"
#include "progress/progress_bar.h"

// The run's display as a listener of its events: the footer's rows and one
// line per finished asset above it (on a terminal), the plain lines and
// summaries elsewhere, the failures alone when quiet; the display itself
// decides which.
namespace keepframe {

class RunPrinter final : public RunStatus {
 public:
  explicit RunPrinter(std::unique_ptr<progressBar> display) : owned_(std::move(display)), display_(*owned_) {}

  void started(const RunStart& s) override { total_ = s.total; }
  void workerBusy(int row, const pendingAsset& pa) override;
  void workerIdle(int row) override;
  void progress(const RunProgress& p) override;
  void exported(const AssetEvent& e) override;
  void failed(const AssetEvent& e) override;
  void skipped(const AssetEvent& e) override;
  void finished(const RunOutcome&) override { display_.clear(); }

 private:
  // Moves the Total and Album rows on to the asset just finished.
  void advance(const AssetEvent& e);
  void addTransfer(const AssetEvent& e);
  // The running average over every export the bridge completed so far.
  double averageSpeed() const;

  std::unique_ptr<progressBar> owned_;
  progressBar& display_;
  int64_t total_ = 0;    // denominator of the Total row
  int64_t handled_ = 0;  // exported or failed so far
  int64_t totalBytes_ = 0;
  std::chrono::nanoseconds totalDur_{0};
};

}  // namespace keepframe
