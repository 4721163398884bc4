#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "engine/export_plan.h"
#include "engine/pending_source.h"
#include "engine/run_log.h"
#include "engine/run_outcome.h"
#include "engine/run_services.h"
#include "engine/selection.h"

// The one run driver of `export`, `backup-all` and `retry-failed`: the
// pending assets through the pipeline, every outcome recorded, the manifest
// made durable; what the run came to is its outcome.
namespace keepframe {

// What a run is to export, and how.
struct RunPending {
  std::vector<pendingAsset> assets;
  // When set, the assets come from it a batch at a time instead (backup-all).
  PendingSource* source = nullptr;
  // One asset at a time whatever the list's length (retry-failed).
  bool serial = false;
  // A logged session around the run (backup-all).
  std::optional<RunSession> session{};
};

// Exports `pending` with `services`, the run's log listening beside
// services.status, then saves the manifest. The outcome's counts are the
// pipeline's; the command adds what it found before the run.
RunOutcome runExport(const ExportPlan& plan, const RunServices& services, RunPending pending);

// Tells on `err` what the run could not record: the manifest, then the
// failure list. Nothing when outcome.recorded().
void printUnrecorded(const RunOutcome& outcome, std::ostream& err);

}  // namespace keepframe
