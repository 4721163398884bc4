#pragma once

#include <cstddef>
#include <vector>

#include "engine/export_plan.h"
#include "engine/pending_source.h"
#include "engine/run_outcome.h"
#include "engine/run_services.h"
#include "engine/selection.h"

// Runs the pending assets through the export: serially for short
// lists, otherwise with workers bound to the bridge's progress slots, while
// the calling thread records every outcome (manifest, sidecars, failure
// list) and tells services.status of each. The outcome carries the counts,
// what was abandoned and what the failure list could not record; saving
// the manifest is the caller's.
namespace keepframe {

// Lists at least this long take the parallel path.
inline constexpr size_t kParallelThreshold = 4;

// Chooses the path by the source's total (the parallel one with
// plan.concurrency workers) and opens the geocode cache when
// --reverse-geocode asks for addresses. The source is taken a batch at a
// time as the workers need more.
RunOutcome exportPending(PendingSource& pending, const ExportPlan& plan, RunServices services);
// The same over a list known whole.
RunOutcome exportPending(std::vector<pendingAsset> pending, const ExportPlan& plan, RunServices services);
RunOutcome exportPendingSerial(PendingSource& pending, const ExportPlan& plan, const RunServices& services);
RunOutcome exportPendingParallel(PendingSource& pending, const ExportPlan& plan, const RunServices& services);

}  // namespace keepframe
