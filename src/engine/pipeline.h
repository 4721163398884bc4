#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/export_options.h"
#include "engine/selection.h"
#include "manifest/types.h"
#include "photos/bridge.h"
#include "progress/progress_bar.h"
#include "sidecar/geocode_cache.h"
#include "sidecar/sidecar_writer.h"

// Runs a list of pending assets through the export: serially for short
// lists, otherwise with workers bound to the bridge's progress slots, while
// the calling thread records every outcome (manifest, sidecars, failure list,
// log) and prints one line per finished asset.
namespace keepframe {

// Lists at least this long take the parallel path.
inline constexpr size_t kParallelThreshold = 4;
// Longest single wait of the collector for the next result.
extern std::chrono::nanoseconds exportTimeout;
// Period of the progress-slot poll and redraw.
extern std::chrono::nanoseconds progressPollInterval;

// What a run did. `exportedIDs` lists the assets counted in `done`.
struct pipelineResult {
  int64_t done = 0;
  int64_t failed = 0;
  std::vector<std::string> exportedIDs;
  // Of `done`: assets exported again because their source changed.
  int64_t updated = 0;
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

// What every path of the pipeline shares.
struct pipelineRun {
  int64_t targetSize = 1024;
  int64_t quality = 85;
  bool originals = false;
  int64_t total = 0;  // denominator of the Total row
  progressBar* bar = nullptr;
  Bridge* bridge = nullptr;
  manifest::Manifest* m = nullptr;  // none: nothing is recorded in a manifest
  manifest::LogWriter* lw = nullptr;
  exportOptions opts;
  geocodeCache* cache = nullptr;
};

// The sidecar settings of a run's options.
sidecarOptions sidecarOptionsOf(const exportOptions& opts);

// Chooses the path by the list's length and opens the geocode cache when
// --reverse-geocode asks for addresses.
pipelineResult exportPending(const std::vector<pendingAsset>& pending, pipelineRun run, int64_t concurrency);
pipelineResult exportPendingSerial(const std::vector<pendingAsset>& pending, const pipelineRun& run);
pipelineResult exportPendingParallel(const std::vector<pendingAsset>& pending, const pipelineRun& run,
                                     int64_t workers);

}  // namespace keepframe
