#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/backup_names.h"
#include "base/error.h"
#include "engine/destination_claims.h"
#include "engine/export_plan.h"
#include "engine/run_services.h"
#include "engine/selection.h"
#include "photos/bridge.h"

// Exporting one asset so that its file appears in the destination only when
// complete and non-empty: the bridge writes into a private staging directory
// inside the backup (a hidden one in the destination directory when the
// backup's staging root cannot be made), the staged file is checked, then
// renamed into place. The bridge never writes under a final name.
namespace keepframe {

// The outcome of one export: the bridge's result (empty when it returned
// none) and, when the asset failed, the error. Failures can carry a result
// (a zero-byte file still has the bridge's name and size).
struct ExportOutcome {
  ExportResult result;
  std::optional<Error> err;
  // The file was found in place, left by an earlier run; not exported now.
  bool placedBefore = false;
  // A file the backup does not know of held the name, and was left alone:
  // this one is placed beside it under the collision name.
  bool besideForeign = false;

  bool ok() const { return !err.has_value(); }
};

// What the plan asks the bridge to make of each asset: the original, or a
// preview of its size, quality and format carrying the metadata the options
// allow (none with --no-preview-metadata; no position with --xmp-privacy
// strip-location, as in the sidecars).
ExportSpec exportSpecFor(const ExportPlan& plan);

// One plain bridge call writing into `destination`, through `slot` when given.
ExportOutcome exportOne(Bridge& bridge, const Asset& asset, const ExportDestination& destination,
                        const ExportSpec& request, std::optional<int64_t> slot);

// Staged export of `pa` placed into `pa.path`, as the plan asks (preview
// size and quality, or the original). The destination name comes from
// `claims`, so another asset's file of the same name is never replaced (the
// file then gets the index-prefixed collision name, which the result
// reports). The call's staging directory is gone when it returns.
// Staging, flushing and placing go through `fs`.
ExportOutcome exportOneAtomic(FileSystem& fs, Bridge& bridge, const ExportPlan& plan, const pendingAsset& pa,
                              int64_t index, DestinationClaims& claims);
// The same through the worker's progress slot.
ExportOutcome exportOneWithSlotAtomic(FileSystem& fs, Bridge& bridge, const ExportPlan& plan, const pendingAsset& pa,
                                      int64_t index, int64_t slotIndex, DestinationClaims& claims);

// The atomic exports repeated up to plan.options.retry more times after a
// failure, pausing k x 10 ms (services.timings.retryPause) after the k-th
// failed attempt.
ExportOutcome exportOneWithRetry(const RunServices& services, const ExportPlan& plan, const pendingAsset& pa,
                                 int64_t index, DestinationClaims& claims);
ExportOutcome exportOneWithSlotRetry(const RunServices& services, const ExportPlan& plan, const pendingAsset& pa,
                                     int64_t index, int64_t slotIndex, DestinationClaims& claims);

}  // namespace keepframe
