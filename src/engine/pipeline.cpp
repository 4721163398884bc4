#include "engine/pipeline.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <fmt/format.h>
#include <thread>

#include "base/fs.h"
#include "base/paths.h"
#include "engine/destination_claims.h"
#include "engine/export_one.h"
#include "engine/failures.h"
#include "engine/recording.h"
#include "engine/resume.h"
#include "engine/work_queue.h"
#include "progress/format.h"
#include "sidecar/sidecar_writer.h"

namespace keepframe {

std::chrono::nanoseconds exportTimeout = std::chrono::seconds(2);
std::chrono::nanoseconds progressPollInterval = std::chrono::milliseconds(100);

sidecarOptions sidecarOptionsOf(const exportOptions& opts) {
  return {opts.sidecar, opts.xmpPrivacy, opts.xmpKeywords, opts.xmpRating, opts.reverseGeocode};
}

namespace {

using Clock = std::chrono::steady_clock;

// What a worker hands to the collector.
struct resultEntry {
  exportOutcome outcome;
  size_t position = 0;  // in the pending list
  std::chrono::nanoseconds dur{0};
  bool cancelled = false;  // taken after cancellation; never exported
};

sidecarAsset sidecarAssetOf(const pendingAsset& pa) { return {pa.asset, pa.root, pa.path, pa.album}; }

// Files recorded in the manifest belong to their assets: a run never places
// another asset's file over them.
void seedClaims(destinationClaims& claims, const std::vector<pendingAsset>& pending, manifest::Manifest* m) {
  if (!m || pending.empty()) return;
  const pendingAsset& first = pending.front();
  claims.recordEntries(first.root.empty() ? first.path : first.root, m->Entries());
}

// The outcome of the asset at `position`: the file an earlier run left in
// place, when there is one, else a fresh export.
exportOutcome exportOrTakePlaced(const std::map<size_t, ExportResult>& placed, size_t position,
                                 const std::function<exportOutcome()>& exportIt) {
  auto found = placed.find(position);
  if (found == placed.end()) return exportIt();
  return {found->second, std::nullopt, true};
}

int64_t wholeMillis(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Records outcomes and owns the run's counters. Only the collecting thread
// uses it.
class collector {
 public:
  explicit collector(const pipelineRun& run) : run_(run), sidecarOpts_(sidecarOptionsOf(run.opts)) {}

  void handle(const pendingAsset& pa, const exportOutcome& out, std::chrono::nanoseconds dur) {
    const ExportResult& result = out.result;
    if (out.ok() && !result.Skipped && !out.placedBefore) {
      totalBytes_ += result.Size;
      totalDur_ += dur;
    }

    std::optional<Error> failure = out.err;
    bool skipped = false;
    if (!failure && result.Skipped) {
      (void)addManifestEntryForResult(run_.m, pa, result, run_.opts.checksum);
      skipped = true;
    } else if (!failure) {
      if (auto written = writeSidecarIfNeeded(result, run_.originals, run_.cache, *run_.bridge, sidecarAssetOf(pa),
                                              sidecarOpts_);
          !written) {
        failure = written.error();
      } else if (auto recorded = addManifestEntryForResult(run_.m, pa, result, run_.opts.checksum); !recorded) {
        failure = recorded.error();
      }
      // The file was placed but its asset failed and goes unrecorded: left
      // there it would be an orphan that the retry places a second time.
      if (failure) {
        (void)fs::removeFunc(paths::join({pa.path, result.Filename}));  // best effort, as cleanup's
        for (const ExportedFile& file : result.ExtraFiles) {
          (void)fs::removeFunc(paths::join({pa.path, file.Filename}));
        }
      }
    }
    if (failure) {
      failureListFor(pa).record(pa, *failure);
      ++result_.failed;
    } else {
      // Recorded in the manifest, the asset is in the backup: an earlier
      // failure of it is over.
      if (run_.m) failureListFor(pa).resolve(pa.asset.ID);
      if (!skipped) {
        ++result_.done;
        result_.exportedIDs.push_back(pa.asset.ID);
        if (!pa.replaces.empty()) {
          removeReplacedFile(pa, result);
          ++result_.updated;
        }
      }
    }

    run_.bar->setTotal(result_.done + result_.failed, run_.total, "");
    run_.bar->setAlbum(pa.album, 0, 0);

    std::string line;
    manifest::LogEntry event;
    if (failure) {
      line = fmt::format("❌ {}: {}", pa.asset.Filename, failure->message);
      event = logEntry("export_fail", "error", pa.asset.ID, pa.album, pa.asset.Filename, "", result.Size,
                       wholeMillis(dur), failure->message);
    } else if (skipped) {
      line = fmt::format("⏭ {}", result.Filename);
      event = logEntry("export_skip", "info", pa.asset.ID, pa.album, result.Filename, result.Cloud, result.Size, 0,
                       "");
    } else {
      if (out.placedBefore) {
        line = fmt::format("✅ {} - {} - found in place", result.Filename, formatSize(result.Size));
      } else if (result.Cloud == "cloud") {
        line = fmt::format("☁ {} - {} - downloaded {}", result.Filename, formatSize(result.Size),
                           formatSpeed(averageSpeed()));
      } else {
        line = fmt::format("✅ {} - {} - copied", result.Filename, formatSize(result.Size));
      }
      event = logEntry("export_done", "info", pa.asset.ID, pa.album, result.Filename, result.Cloud, result.Size,
                       wholeMillis(dur), "");
    }
    if (run_.lw) run_.lw->Log(event);
    run_.bar->logCompleted(line);
  }

  const pipelineResult& result() const { return result_; }

  // Ends the run: each failure list is rewritten with one line per asset,
  // and what could not be recorded is reported in the result.
  pipelineResult finish(int64_t abandoned = 0) {
    result_.abandoned = abandoned;
    for (auto& [dir, list] : failureLists_) {
      list->compact();
      if (!result_.failureListError && list->firstError()) result_.failureListError = list->firstError();
      result_.unrecordedFailures += list->unrecorded();
    }
    return result_;
  }

 private:
  // The list lives in the backup root; an asset without a root keeps it in
  // its own directory.
  failureList& failureListFor(const pendingAsset& pa) {
    const std::string& dir = pa.root.empty() ? pa.path : pa.root;
    auto& list = failureLists_[dir];
    if (!list) list = std::make_unique<failureList>(dir);
    return *list;
  }


  // The running average over every export the bridge completed so far.
  double averageSpeed() const {
    double seconds = std::chrono::duration<double>(totalDur_).count();
    return seconds > 0 ? static_cast<double>(totalBytes_) / seconds : 0;
  }

  const pipelineRun& run_;
  sidecarOptions sidecarOpts_;
  pipelineResult result_;
  std::map<std::string, std::unique_ptr<failureList>> failureLists_;
  int64_t totalBytes_ = 0;
  std::chrono::nanoseconds totalDur_{0};
};

}  // namespace

pipelineResult exportPending(const std::vector<pendingAsset>& pending, pipelineRun run, int64_t concurrency) {
  std::unique_ptr<geocodeCache> cache;
  if (run.opts.reverseGeocode && !pending.empty()) {
    const pendingAsset& first = pending.front();
    cache = newGeocodeCache(first.root.empty() ? first.path : first.root);
    run.cache = cache.get();
  }
  if (pending.size() >= kParallelThreshold) return exportPendingParallel(pending, run, concurrency);
  return exportPendingSerial(pending, run);
}

pipelineResult exportPendingSerial(const std::vector<pendingAsset>& pending, const pipelineRun& run) {
  run.bridge->SetPreviewFormat(run.opts.format);
  collector collect(run);
  destinationClaims claims;
  seedClaims(claims, pending, run.m);
  const std::map<size_t, ExportResult> placed = findPlacedFiles(pending, run.m, run.originals, claims);
  for (size_t i = 0; i < pending.size(); ++i) {
    if (run.bridge->IsCancelled()) return collect.finish(static_cast<int64_t>(pending.size() - i));
    const pendingAsset& pa = pending[i];
    run.bar->setWorker(0, pa.asset.Filename, 0, pa.asset.Cloud, "exporting");
    run.bar->setTotal(collect.result().done + collect.result().failed, run.total, "");
    run.bar->setAlbum(pa.album, 0, 0);
    run.bar->draw();

    auto start = Clock::now();
    exportOutcome out = exportOrTakePlaced(placed, i, [&] {
      return exportOneWithRetry(*run.bridge, pa, run.targetSize, run.quality, run.originals,
                                static_cast<int64_t>(i), run.opts.retry, claims);
    });
    auto dur = Clock::now() - start;
    run.bar->setWorker(0, "", 0, "", "");
    // A failure once the run is cancelled is the cancellation's doing (the
    // bridge's waits end early): the asset was abandoned, not failed.
    if (!out.ok() && run.bridge->IsCancelled()) return collect.finish(static_cast<int64_t>(pending.size() - i));
    collect.handle(pa, out, dur);
  }
  return collect.finish();
}

pipelineResult exportPendingParallel(const std::vector<pendingAsset>& pending, const pipelineRun& run,
                                     int64_t workers) {
  Bridge& bridge = *run.bridge;
  bridge.SetPreviewFormat(run.opts.format);  // before any worker reads it
  WorkQueue<size_t> jobs;
  WorkQueue<resultEntry> completed;
  destinationClaims claims;
  seedClaims(claims, pending, run.m);
  const std::map<size_t, ExportResult> placed = findPlacedFiles(pending, run.m, run.originals, claims);

  std::vector<std::thread> threads;
  for (int64_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      const int row = static_cast<int>(w);
      while (auto position = jobs.pop()) {
        const pendingAsset& pa = pending[*position];
        if (bridge.IsCancelled()) {
          completed.push({{{}, Error{"cancelled"}}, *position, {}, true});
          continue;
        }
        run.bar->setWorker(row, pa.asset.Filename, 0, pa.asset.Cloud, "exporting");
        auto start = Clock::now();
        exportOutcome out = exportOrTakePlaced(placed, *position, [&] {
          return exportOneWithSlotRetry(bridge, pa, run.targetSize, run.quality, run.originals,
                                        static_cast<int64_t>(*position), w, run.opts.retry, claims);
        });
        auto dur = Clock::now() - start;
        run.bar->setWorker(row, "", 0, "", "");
        completed.push({std::move(out), *position, dur, false});
      }
    });
  }

  std::thread feeder([&] {
    for (size_t i = 0; i < pending.size(); ++i) {
      if (bridge.IsCancelled()) break;
      jobs.push(i);
    }
    jobs.close();
  });

  // The poller refreshes worker rows from the bridge's progress slots.
  std::mutex pollMutex;
  std::condition_variable pollWake;
  bool stopPolling = false;
  std::thread poller([&] {
    const int64_t slotCount = GetProgressSlotCount();
    std::unique_lock lock(pollMutex);
    while (!pollWake.wait_for(lock, progressPollInterval, [&] { return stopPolling; })) {
      if (bridge.IsCancelled()) return;
      std::vector<ExportProgressSlot> slots = GetProgressSlots();
      for (int64_t w = 0; w < workers && w < slotCount && w < static_cast<int64_t>(slots.size()); ++w) {
        const ExportProgressSlot& slot = slots[static_cast<size_t>(w)];
        run.bar->updateWorkerProgress(static_cast<int>(w), slot.Progress, slot.BytesDone, slot.BytesTotal);
      }
      run.bar->draw();
    }
  });

  collector collect(run);
  size_t handled = 0;
  bool cancelled = false;
  std::vector<resultEntry> unrecorded;
  while (handled < pending.size()) {
    std::optional<resultEntry> entry = completed.popFor(exportTimeout);
    if (bridge.IsCancelled()) {
      if (entry) unrecorded.push_back(std::move(*entry));
      cancelled = true;
      break;
    }
    if (!entry) continue;
    collect.handle(pending[entry->position], entry->outcome, entry->dur);
    ++handled;
  }

  {
    std::lock_guard lock(pollMutex);
    stopPolling = true;
  }
  pollWake.notify_all();
  feeder.join();
  for (auto& thread : threads) thread.join();
  poller.join();

  if (cancelled) {
    // Exports that finished placing their files while the run wound down are
    // recorded, so the manifest knows every file that is in the backup.
    // Failures and jobs never started are not: they did not really fail.
    while (std::optional<resultEntry> entry = completed.tryPop()) unrecorded.push_back(std::move(*entry));
    for (const resultEntry& entry : unrecorded) {
      if (entry.cancelled || !entry.outcome.ok()) continue;
      collect.handle(pending[entry.position], entry.outcome, entry.dur);
      ++handled;
    }
    return collect.finish(static_cast<int64_t>(pending.size() - handled));
  }
  ResetProgressSlots();
  return collect.finish();
}

}  // namespace keepframe
