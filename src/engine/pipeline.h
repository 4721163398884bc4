#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/export_plan.h"
#include "engine/run_services.h"
#include "engine/selection.h"

// Runs a list of pending assets through the export: serially for short
// lists, otherwise with workers bound to the bridge's progress slots, while
// the calling thread records every outcome (manifest, sidecars, failure list,
// log) and prints one line per finished asset.
namespace keepframe {

// Lists at least this long take the parallel path.
inline constexpr size_t kParallelThreshold = 4;

// What a run did. `exportedIDs` lists the assets counted in `done`.
struct PipelineResult {
  int64_t done = 0;
  int64_t failed = 0;
  std::vector<std::string> exportedIDs;
  // Of `done`: assets exported again because their source changed.
  int64_t updated = 0;
  // Of `done`: assets exported again because their backup was damaged.
  int64_t repaired = 0;
  // The failure list's first write error (append, flush, rename), or why an
  // existing list could not be read and was left alone; none when every
  // failure was recorded.
  std::optional<Error> failureListError;
  // Failed assets whose latest failure is not in the list because of it.
  int64_t unrecordedFailures = 0;
  // Assets the run never finished because it was cancelled: neither
  // exported nor failed, and recorded nowhere.
  int64_t abandoned = 0;
};

// Chooses the path by the list's length (the parallel one with
// plan.concurrency workers) and opens the geocode cache when
// --reverse-geocode asks for addresses.
PipelineResult exportPending(const std::vector<pendingAsset>& pending, const ExportPlan& plan, RunServices services);
PipelineResult exportPendingSerial(const std::vector<pendingAsset>& pending, const ExportPlan& plan,
                                   const RunServices& services);
PipelineResult exportPendingParallel(const std::vector<pendingAsset>& pending, const ExportPlan& plan,
                                     const RunServices& services);

}  // namespace keepframe
