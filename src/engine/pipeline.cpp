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

namespace {

using Clock = std::chrono::steady_clock;

// What a worker hands to the collector.
struct resultEntry {
  ExportOutcome outcome;
  size_t position = 0;  // in the pending list
  std::chrono::nanoseconds dur{0};
  bool cancelled = false;  // taken after cancellation; never exported
};

// Files recorded in the manifest belong to their assets: a run never places
// another asset's file over them.
void seedClaims(DestinationClaims& claims, const std::vector<pendingAsset>& pending, manifest::Manifest* m) {
  if (!m || pending.empty()) return;
  claims.recordEntries(pending.front().backupRoot(), m->Entries());
}

// The outcome of the asset at `position`: the file an earlier run left in
// place, when there is one, else a fresh export.
ExportOutcome exportOrTakePlaced(const std::map<size_t, ExportResult>& placed, size_t position,
                                 const std::function<ExportOutcome()>& exportIt) {
  auto found = placed.find(position);
  if (found == placed.end()) return exportIt();
  return {found->second, std::nullopt, true};
}

int64_t wholeMillis(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Records outcomes and owns the run's counters. Only the collecting thread
// uses it.
class Collector {
 public:
  Collector(const ExportPlan& plan, const RunServices& services, int64_t total)
      : plan_(plan),
        services_(services),
        total_(total),
        sidecars_{services.fs, plan.options.sidecars, plan.originals, &services.bridge, services.geocode} {}

  void handle(const pendingAsset& pa, const ExportOutcome& out, std::chrono::nanoseconds dur) {
    const ExportResult& result = out.result;
    if (out.ok() && !result.Skipped && !out.placedBefore) {
      totalBytes_ += result.Size;
      totalDur_ += dur;
    }

    std::optional<Error> failure = out.err;
    bool skipped = false;
    if (!failure && result.Skipped) {
      // A skipped file is not hashed, so recording it cannot fail.
      (void)addManifestEntryForResult(services_.fs, services_.manifest, pa, result, plan_.options.checksum);
      skipped = true;
    } else if (!failure) {
      if (auto written = writeSidecarIfNeeded(result, pa, sidecars_); !written) {
        failure = written.error();
      } else if (auto recorded =
                     addManifestEntryForResult(services_.fs, services_.manifest, pa, result, plan_.options.checksum);
                 !recorded) {
        failure = recorded.error();
      }
      // The file was placed but its asset failed and goes unrecorded: left
      // there it would be an orphan that the retry places a second time.
      if (failure) {
        (void)services_.fs.remove(paths::join({pa.path, result.Filename}));  // best effort, as cleanup's
        for (const ExportedFile& file : result.ExtraFiles) {
          (void)services_.fs.remove(paths::join({pa.path, file.Filename}));  // best effort, as above
        }
      }
    }
    if (failure) {
      failureListFor(pa).record(pa, *failure);
      ++result_.failed;
    } else {
      // Recorded in the manifest, the asset is in the backup: an earlier
      // failure of it is over.
      if (services_.manifest) failureListFor(pa).resolve(pa.asset.ID);
      if (!skipped) {
        ++result_.done;
        result_.exportedIDs.push_back(pa.asset.ID);
        if (!pa.replaces.empty()) {
          removeReplacedFile(services_.fs, pa, result);
          ++(pa.repairs ? result_.repaired : result_.updated);
        }
      }
    }

    services_.display.setTotal(result_.done + result_.failed, total_, "");
    services_.display.setAlbum(pa.album, 0, 0);

    std::string line;
    if (failure) {
      line = fmt::format("❌ {}: {}", pa.asset.Filename, failure->message);
    } else if (skipped) {
      line = fmt::format("⏭ {}", result.Filename);
    } else if (out.placedBefore) {
      line = fmt::format("✅ {} - {} - found in place", result.Filename, formatSize(result.Size));
    } else if (result.Cloud == "cloud") {
      line = fmt::format("☁ {} - {} - downloaded {}", result.Filename, formatSize(result.Size),
                         formatSpeed(averageSpeed()));
    } else {
      line = fmt::format("✅ {} - {} - copied", result.Filename, formatSize(result.Size));
    }
    manifest::LogEntry event = failure ? logEntry("export_fail", "error")
                                       : logEntry(skipped ? "export_skip" : "export_done", "info");
    event.AssetID = pa.asset.ID;
    event.Album = pa.album;
    event.Size = result.Size;
    if (failure) {
      event.Filename = pa.asset.Filename;
      event.DurationMs = wholeMillis(dur);
      event.Message = failure->message;
    } else {
      event.Filename = result.Filename;
      event.Cloud = result.Cloud;
      if (!skipped) event.DurationMs = wholeMillis(dur);
    }
    if (services_.log) services_.log->Log(event);
    if (failure) {
      services_.display.logFailed(line);
    } else {
      services_.display.logCompleted(line);
    }
  }

  const PipelineResult& result() const { return result_; }

  // Ends the run: each failure list is rewritten with one line per asset,
  // and what could not be recorded is reported in the result.
  PipelineResult finish(int64_t abandoned = 0) {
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
  FailureList& failureListFor(const pendingAsset& pa) {
    const std::string& dir = pa.backupRoot();
    auto& list = failureLists_[dir];
    if (!list) list = std::make_unique<FailureList>(services_.fs, dir);
    return *list;
  }


  // The running average over every export the bridge completed so far.
  double averageSpeed() const {
    double seconds = std::chrono::duration<double>(totalDur_).count();
    return seconds > 0 ? static_cast<double>(totalBytes_) / seconds : 0;
  }

  const ExportPlan& plan_;
  const RunServices& services_;
  const int64_t total_;  // denominator of the Total row
  const SidecarRun sidecars_;
  PipelineResult result_;
  std::map<std::string, std::unique_ptr<FailureList>> failureLists_;
  int64_t totalBytes_ = 0;
  std::chrono::nanoseconds totalDur_{0};
};

// How the bridge encodes previews: the format, and what of the photo's
// metadata they carry; --xmp-privacy strip-location keeps the position out
// of the preview as out of its sidecar.
void configurePreviews(Bridge& bridge, const exportOptions& options) {
  bridge.SetPreviewFormat(std::string(previewFormatName(options.format)));
  PreviewMetadata metadata = PreviewMetadata::all;
  if (!options.previewMetadata) {
    metadata = PreviewMetadata::none;
  } else if (options.sidecars.privacy == XmpPrivacy::stripLocation) {
    metadata = PreviewMetadata::withoutLocation;
  }
  bridge.SetPreviewMetadata(metadata);
}

}  // namespace

PipelineResult exportPending(const std::vector<pendingAsset>& pending, const ExportPlan& plan, RunServices services) {
  std::unique_ptr<geocodeCache> cache;
  if (plan.options.sidecars.reverseGeocode && !pending.empty()) {
    cache = newGeocodeCache(services.fs, pending.front().backupRoot());
    services.geocode = cache.get();
  }
  if (pending.size() >= kParallelThreshold) return exportPendingParallel(pending, plan, services);
  return exportPendingSerial(pending, plan, services);
}

PipelineResult exportPendingSerial(const std::vector<pendingAsset>& pending, const ExportPlan& plan,
                                   const RunServices& services) {
  Bridge& bridge = services.bridge;
  progressBar& bar = services.display;
  const auto total = static_cast<int64_t>(pending.size());
  configurePreviews(bridge, plan.options);
  Collector collect(plan, services, total);
  DestinationClaims claims;
  seedClaims(claims, pending, services.manifest);
  const std::map<size_t, ExportResult> placed =
      findPlacedFiles(services.fs, pending, services.manifest, plan.originals, claims);
  for (size_t i = 0; i < pending.size(); ++i) {
    if (bridge.IsCancelled()) return collect.finish(static_cast<int64_t>(pending.size() - i));
    const pendingAsset& pa = pending[i];
    bar.setWorker(0, pa.asset.Filename, 0, pa.asset.Cloud, "exporting");
    bar.setTotal(collect.result().done + collect.result().failed, total, "");
    bar.setAlbum(pa.album, 0, 0);
    bar.draw();

    auto start = Clock::now();
    ExportOutcome out = exportOrTakePlaced(placed, i, [&] {
      return exportOneWithRetry(services, plan, pa, static_cast<int64_t>(i), claims);
    });
    auto dur = Clock::now() - start;
    bar.setWorker(0, "", 0, "", "");
    // A failure once the run is cancelled is the cancellation's doing (the
    // bridge's waits end early): the asset was abandoned, not failed.
    if (!out.ok() && bridge.IsCancelled()) return collect.finish(static_cast<int64_t>(pending.size() - i));
    collect.handle(pa, out, dur);
  }
  return collect.finish();
}

PipelineResult exportPendingParallel(const std::vector<pendingAsset>& pending, const ExportPlan& plan,
                                     const RunServices& services) {
  Bridge& bridge = services.bridge;
  progressBar& bar = services.display;
  const int64_t workers = plan.concurrency;
  configurePreviews(bridge, plan.options);  // before any worker reads it
  WorkQueue<size_t> jobs;
  // A few results per worker: once the run is cancelled, the collector
  // records only what is queued, so a stop never waits for a long backlog.
  WorkQueue<resultEntry> completed(static_cast<size_t>(workers) * 2);
  DestinationClaims claims;
  seedClaims(claims, pending, services.manifest);
  const std::map<size_t, ExportResult> placed =
      findPlacedFiles(services.fs, pending, services.manifest, plan.originals, claims);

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
        bar.setWorker(row, pa.asset.Filename, 0, pa.asset.Cloud, "exporting");
        auto start = Clock::now();
        ExportOutcome out = exportOrTakePlaced(placed, *position, [&] {
          return exportOneWithSlotRetry(services, plan, pa, static_cast<int64_t>(*position), w, claims);
        });
        auto dur = Clock::now() - start;
        bar.setWorker(row, "", 0, "", "");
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
    while (!pollWake.wait_for(lock, services.timings.progressPollInterval, [&] { return stopPolling; })) {
      if (bridge.IsCancelled()) return;
      std::vector<ExportProgressSlot> slots = GetProgressSlots();
      for (int64_t w = 0; w < workers && w < slotCount && w < static_cast<int64_t>(slots.size()); ++w) {
        const ExportProgressSlot& slot = slots[static_cast<size_t>(w)];
        bar.updateWorkerProgress(static_cast<int>(w), slot.Progress, slot.BytesDone, slot.BytesTotal);
      }
      bar.draw();
    }
  });

  Collector collect(plan, services, static_cast<int64_t>(pending.size()));
  size_t handled = 0;
  bool cancelled = false;
  std::vector<resultEntry> unrecorded;
  while (handled < pending.size()) {
    std::optional<resultEntry> entry = completed.popFor(services.timings.exportTimeout);
    if (bridge.IsCancelled()) {
      if (entry) unrecorded.push_back(std::move(*entry));
      cancelled = true;
      break;
    }
    if (!entry) continue;
    collect.handle(pending[entry->position], entry->outcome, entry->dur);
    ++handled;
  }

  // Workers still finishing (or marking their jobs cancelled) must not wait
  // for room the collector no longer makes.
  completed.liftBound();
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
