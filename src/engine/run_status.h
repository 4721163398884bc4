#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "base/error.h"
#include "engine/selection.h"
#include "photos/bridge.h"
#include "photos/records.h"

// What a run tells as it goes. The pipeline only emits these events; the
// display, the log, the counters and the summary each listen, so that what
// is recorded and what is printed never share a function.
namespace keepframe {

struct RunOutcome;

// The run is about to export `total` assets.
struct RunStart {
  int64_t total = 0;
};

// A redraw of the display: the progress slots of the busy workers (from the
// poller), or the asset the serial path is about to export.
struct RunProgress {
  std::span<const ExportProgressSlot> slots{};
  const pendingAsset* next = nullptr;
};

// One asset's outcome, as the collecting thread recorded it.
struct AssetEvent {
  const pendingAsset& asset;
  const ExportResult& result;
  std::chrono::nanoseconds duration{0};
  // The bridge delivered the file in this run (not skipped, not found in
  // place), whether or not recording it succeeded afterwards.
  bool transferred = false;
  bool placedBefore = false;     // found in place, left by an earlier run
  const Error* error = nullptr;  // why it failed; failed() only
};

// A listener of a run's events. Workers and the poller report busy, idle
// and progress from their own threads; everything else comes from the
// collecting thread, in the order it happened.
class RunStatus {
 public:
  virtual ~RunStatus() = default;
  virtual void started(const RunStart&) {}
  virtual void workerBusy(int /*row*/, const pendingAsset&) {}
  virtual void workerIdle(int /*row*/) {}
  virtual void progress(const RunProgress&) {}
  virtual void exported(const AssetEvent&) {}
  virtual void failed(const AssetEvent&) {}
  virtual void skipped(const AssetEvent&) {}
  virtual void finished(const RunOutcome&) {}
};

// Hands every event to each listener in turn, in the order given.
class StatusFanout final : public RunStatus {
 public:
  StatusFanout(std::initializer_list<RunStatus*> listeners);

  void started(const RunStart& s) override;
  void workerBusy(int row, const pendingAsset& pa) override;
  void workerIdle(int row) override;
  void progress(const RunProgress& p) override;
  void exported(const AssetEvent& e) override;
  void failed(const AssetEvent& e) override;
  void skipped(const AssetEvent& e) override;
  void finished(const RunOutcome& o) override;

 private:
  std::vector<RunStatus*> listeners_;
};

}  // namespace keepframe
