#include "engine/pipeline.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <thread>

#include "base/fs.h"
#include "base/paths.h"
#include "engine/destination_claims.h"
#include "engine/export_one.h"
#include "engine/failures.h"
#include "engine/leftover_sweep.h"
#include "engine/recording.h"
#include "engine/resume.h"
#include "engine/run_outcome.h"
#include "engine/work_queue.h"
#include "sidecar/sidecar_writer.h"

namespace keepframe {

namespace {

// One asset for a worker: where it stands in the run, and the file an
// earlier run left in place for it, when there is one.
struct Job {
  pendingAsset asset;
  size_t position = 0;
  std::optional<ExportResult> placed;
};

// What a worker hands to the collector.
struct resultEntry {
  ExportOutcome outcome;
  pendingAsset asset;
  size_t position = 0;  // in the run
  std::chrono::nanoseconds dur{0};
  bool cancelled = false;  // taken after cancellation; never exported
};

// The source's assets as jobs, a batch at a time. Files recorded in the
// manifest belong to their assets: a run never places another asset's file
// over them. Each batch is searched for files an earlier run placed without
// recording them (the first on the thread that records outcomes, since it
// asks the manifest).
class JobFeed {
 public:
  JobFeed(FileSystem& fs, PendingSource& source, manifest::Manifest* m, bool originals, DestinationClaims& claims)
      : fs_(fs), source_(source), manifest_(m), originals_(originals), claims_(claims) {
    if (m && source.total() > 0) claims.recordEntries(source.root(), m->Entries());
  }

  // The next batch's jobs; none once the source has no more.
  std::vector<Job> next() {
    std::vector<pendingAsset> batch = done_ ? std::vector<pendingAsset>() : source_.next();
    done_ = batch.empty();
    std::map<size_t, ExportResult> placed = findPlacedFiles(fs_, batch, manifest_, originals_, claims_, start_);
    std::vector<Job> jobs;
    jobs.reserve(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
      auto found = placed.find(i);
      jobs.push_back({std::move(batch[i]), position_++,
                      found == placed.end() ? std::nullopt : std::optional(std::move(found->second))});
    }
    return jobs;
  }

  bool done() const { return done_; }

 private:
  FileSystem& fs_;
  PendingSource& source_;
  manifest::Manifest* const manifest_;
  const bool originals_;
  DestinationClaims& claims_;
  // Staging made since the run began is its own workers'.
  const SweepStart start_ = SweepStart::now();
  size_t position_ = 0;
  bool done_ = false;
};

// The outcome of a job: the file an earlier run left in place, when there
// is one, else a fresh export.
ExportOutcome exportOrTakePlaced(const Job& job, const std::function<ExportOutcome()>& exportIt) {
  if (!job.placed) return exportIt();
  return {*job.placed, std::nullopt, true};
}

// Records outcomes (manifest entry, sidecars, failure record) and tells
// the run's listeners of each. Only the collecting thread uses it.
class Collector {
 public:
  Collector(const ExportPlan& plan, const RunServices& services, int64_t total)
      : plan_(plan),
        services_(services),
        sidecars_{services.fs, plan.options.sidecars, plan.originals, &services.bridge, services.geocode} {
    events_.started({total});
  }

  void handle(const pendingAsset& pa, const ExportOutcome& out, std::chrono::nanoseconds dur) {
    const ExportResult& result = out.result;
    std::optional<Error> failure = out.err;
    const bool skipped = !failure && result.Skipped;
    if (skipped) {
      // A skipped file is not hashed, so recording it cannot fail.
      (void)addManifestEntryForResult(services_.fs, services_.manifest, pa, result, plan_.options.checksum);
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
      failureListFor(pa).record(pa, *failure, exportKindOf(plan_));
    } else {
      // Recorded in the manifest, the asset is in the backup: an earlier
      // failure of it is over.
      if (services_.manifest) failureListFor(pa).resolve(pa.asset.ID);
      if (!skipped) removeReplacedFile(services_.fs, pa, result);
    }

    const AssetEvent event{pa, result, dur, out.ok() && !result.Skipped && !out.placedBefore, out.placedBefore,
                           failure ? &*failure : nullptr, out.besideForeign};
    if (failure) {
      events_.failed(event);
    } else if (skipped) {
      events_.skipped(event);
    } else {
      events_.exported(event);
    }
  }

  // Where the paths tell of busy workers and progress.
  RunStatus& events() { return events_; }

  // Ends the run: each failure list is rewritten with one line per asset,
  // and what could not be recorded is reported in the outcome.
  RunOutcome finish(int64_t abandoned = 0) {
    RunOutcome outcome = tally_.take();
    outcome.abandoned = abandoned;
    for (auto& [dir, list] : failureLists_) {
      list->compact();
      if (!outcome.failureListError && list->firstError()) outcome.failureListError = list->firstError();
      outcome.unrecordedFailures += list->unrecorded();
    }
    events_.finished(outcome);
    return outcome;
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

  const ExportPlan& plan_;
  const RunServices& services_;
  const SidecarRun sidecars_;
  // The counters hear first, so every other listener sees the counts the
  // outcome will have.
  RunTally tally_;
  StatusFanout events_{&tally_, services_.status};
  std::map<std::string, std::unique_ptr<FailureList>> failureLists_;
};

}  // namespace

RunOutcome exportPending(PendingSource& pending, const ExportPlan& plan, RunServices services) {
  std::unique_ptr<geocodeCache> cache;
  if (plan.options.sidecars.reverseGeocode && pending.total() > 0) {
    cache = newGeocodeCache(services.fs, pending.root());
    services.geocode = cache.get();
  }
  if (pending.total() >= static_cast<int64_t>(kParallelThreshold)) {
    return exportPendingParallel(pending, plan, services);
  }
  return exportPendingSerial(pending, plan, services);
}

RunOutcome exportPending(std::vector<pendingAsset> pending, const ExportPlan& plan, RunServices services) {
  PendingList list(std::move(pending));
  return exportPending(list, plan, std::move(services));
}

RunOutcome exportPendingSerial(PendingSource& pending, const ExportPlan& plan, const RunServices& services) {
  Bridge& bridge = services.bridge;
  const int64_t total = pending.total();
  Collector collect(plan, services, total);
  RunStatus& events = collect.events();
  DestinationClaims claims;
  JobFeed feed(services.fs, pending, services.manifest, plan.originals, claims);
  int64_t handled = 0;
  while (!feed.done()) {
    for (const Job& job : feed.next()) {
      if (bridge.IsCancelled()) return collect.finish(total - handled);
      const pendingAsset& pa = job.asset;
      events.workerBusy(0, pa);
      events.progress({{}, &pa});

      auto start = services.timings.now();
      ExportOutcome out = exportOrTakePlaced(job, [&] {
        return exportOneWithRetry(services, plan, pa, static_cast<int64_t>(job.position), claims);
      });
      auto dur = services.timings.now() - start;
      events.workerIdle(0);
      // A failure once the run is cancelled is the cancellation's doing (the
      // bridge's waits end early): the asset was abandoned, not failed.
      if (!out.ok() && bridge.IsCancelled()) return collect.finish(total - handled);
      collect.handle(pa, out, dur);
      ++handled;
    }
  }
  // The source stops early once the run is cancelled.
  return collect.finish(bridge.IsCancelled() ? total - handled : 0);
}

RunOutcome exportPendingParallel(PendingSource& pending, const ExportPlan& plan, const RunServices& services) {
  Bridge& bridge = services.bridge;
  const int64_t workers = plan.concurrency;
  const int64_t total = pending.total();
  WorkQueue<Job> jobs;
  // A few results per worker: once the run is cancelled, the collector
  // records only what is queued, so a stop never waits for a long backlog.
  WorkQueue<resultEntry> completed(static_cast<size_t>(workers) * 2);
  DestinationClaims claims;
  JobFeed feed(services.fs, pending, services.manifest, plan.originals, claims);
  Collector collect(plan, services, total);
  RunStatus& events = collect.events();

  std::vector<std::thread> threads;
  for (int64_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      const int row = static_cast<int>(w);
      while (std::optional<Job> job = jobs.pop()) {
        if (bridge.IsCancelled()) {
          completed.push({{{}, Error{"cancelled"}}, std::move(job->asset), job->position, {}, true});
          continue;
        }
        events.workerBusy(row, job->asset);
        auto start = services.timings.now();
        ExportOutcome out = exportOrTakePlaced(*job, [&] {
          return exportOneWithSlotRetry(services, plan, job->asset, static_cast<int64_t>(job->position), w, claims);
        });
        auto dur = services.timings.now() - start;
        events.workerIdle(row);
        completed.push({std::move(out), std::move(job->asset), job->position, dur, false});
      }
    });
  }

  // The poller refreshes worker rows from the bridge's progress slots.
  std::mutex pollMutex;
  std::condition_variable pollWake;
  bool stopPolling = false;
  std::thread poller([&] {
    const int64_t slotCount = bridge.ProgressSlotCount();
    std::unique_lock lock(pollMutex);
    while (!pollWake.wait_for(lock, services.timings.progressPollInterval, [&] { return stopPolling; })) {
      if (bridge.IsCancelled()) return;
      std::vector<ExportProgressSlot> slots = bridge.ProgressSlots();
      // The slots of the run's workers, as far as the bridge has them.
      const auto shown = static_cast<size_t>(std::min({workers, slotCount, static_cast<int64_t>(slots.size())}));
      events.progress({std::span(slots).first(shown), nullptr});
    }
  });

  // The collecting thread also feeds the workers, a batch whenever fewer
  // than a few jobs per worker are waiting: the run holds the assets under
  // way, not every asset it will export.
  const int64_t ahead = workers * 2;
  int64_t queued = 0;
  int64_t handled = 0;
  bool cancelled = false;
  std::vector<resultEntry> unrecorded;
  while (true) {
    while (!feed.done() && !bridge.IsCancelled() && queued - handled < ahead) {
      for (Job& job : feed.next()) {
        jobs.push(std::move(job));
        ++queued;
      }
    }
    if (feed.done() || bridge.IsCancelled()) jobs.close();
    // A source cut short by cancellation is done too, but not finished.
    if (handled == queued && feed.done() && !bridge.IsCancelled()) break;
    std::optional<resultEntry> entry =
        handled == queued ? std::nullopt : completed.popFor(services.timings.exportTimeout);
    if (bridge.IsCancelled()) {
      if (entry) unrecorded.push_back(std::move(*entry));
      cancelled = true;
      break;
    }
    if (!entry) continue;
    collect.handle(entry->asset, entry->outcome, entry->dur);
    ++handled;
  }

  // Workers still finishing (or marking their jobs cancelled) must not wait
  // for room the collector no longer makes.
  completed.liftBound();
  jobs.close();
  {
    std::lock_guard lock(pollMutex);
    stopPolling = true;
  }
  pollWake.notify_all();
  for (auto& thread : threads) thread.join();
  poller.join();

  if (cancelled) {
    // Exports that finished placing their files while the run wound down are
    // recorded, so the manifest knows every file that is in the backup.
    // Failures and jobs never started are not: they did not really fail.
    while (std::optional<resultEntry> entry = completed.tryPop()) unrecorded.push_back(std::move(*entry));
    for (const resultEntry& entry : unrecorded) {
      if (entry.cancelled || !entry.outcome.ok()) continue;
      collect.handle(entry.asset, entry.outcome, entry.dur);
      ++handled;
    }
    return collect.finish(total - handled);
  }
  bridge.ResetProgressSlots();
  return collect.finish();
}

}  // namespace keepframe
