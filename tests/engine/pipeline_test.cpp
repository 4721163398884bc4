#include "engine/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/fs.h"
#include "base/paths.h"
#include "engine/failures.h"
#include "engine/pending_source.h"
#include "engine/placement_note.h"
#include "engine/run_log.h"
#include "engine/run_printer.h"
#include "memory_stores.h"
#include "noted_placements.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;
using testing::MemoryLog;
using testing::MemoryManifest;

class PipelineTest : public ::testing::Test {
 protected:
  std::vector<pendingAsset> addAssets(int count) {
    std::vector<Asset> assets;
    std::vector<pendingAsset> pending;
    for (int i = 0; i < count; ++i) {
      Asset asset = makeAsset("ID" + std::to_string(i), "IMG_" + std::to_string(i) + ".HEIC");
      assets.push_back(asset);
      pending.push_back({asset, dir.path(), dir / "Album", "Album"});
    }
    bridge.addAlbum("A", "Album", assets);
    return pending;
  }

  RunServices makeRun() {
    RunServices run(fs, bridge, status, &manifest, &log);
    run.timings = timings;
    return run;
  }

  // The fixture's plan with `workers` export workers.
  ExportPlan withWorkers(int64_t workers) const {
    ExportPlan copy = plan;
    copy.concurrency = workers;
    return copy;
  }

  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& e : log.events) names.push_back(e.Event);
    return names;
  }

  testing::ScratchDir dir;
  testing::FaultyFileSystem fs;
  FakeBridge bridge;
  MemoryManifest manifest;
  MemoryLog log;
  ExportPlan plan;
  RunTimings timings;
  std::ostringstream display;
  // The display and the log listen to the run, as a command's would.
  RunPrinter printer{newProgressBar(display, 3)};
  RunLog logged{&log, std::nullopt};
  StatusFanout status{&printer, &logged};
};

// A run killed after placing its files and before saving its manifest: the
// next run finds them in the placement note and records them without
// exporting again. Serial and parallel runs note alike.
TEST_F(PipelineTest, FilesPlacedByARunThatNeverSavedAreTakenUpByTheNext) {
  for (const int count : {2, 5}) {
    SCOPED_TRACE(count);
    FakeBridge fresh;
    std::vector<pendingAsset> pending;
    const std::string album = "Run" + std::to_string(count);
    for (int i = 0; i < count; ++i) {
      Asset asset = makeAsset("P" + std::to_string(i), "IMG_" + std::to_string(i) + ".HEIC");
      fresh.addAlbum("A" + std::to_string(i), album, {asset});
      pending.push_back({asset, dir.path(), dir / album, album});
    }
    MemoryManifest killed;
    RunServices first(fs, fresh, status, &killed, &log);
    first.timings = timings;
    ASSERT_EQ(exportPending(pending, withWorkers(2), first).exported, count);
    ASSERT_EQ(fresh.exportCalls().size(), static_cast<size_t>(count));
    const std::vector<PlacementRecord> note = readPlacementNote(fs, dir.path());
    ASSERT_EQ(note.size(), static_cast<size_t>(count));

    MemoryManifest next;
    RunServices second(fs, fresh, status, &next, &log);
    second.timings = timings;
    EXPECT_EQ(exportPending(pending, withWorkers(2), second).exported, count);
    EXPECT_EQ(fresh.exportCalls().size(), static_cast<size_t>(count));
    ASSERT_EQ(next.entries.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string id = "P" + std::to_string(i);
      EXPECT_EQ(next.entries[id].Path, album + "/IMG_" + std::to_string(i) + ".jpg");
    }
    ASSERT_TRUE(clearPlacementNote(fs, dir.path()));
  }
}

TEST_F(PipelineTest, EmptyListDoesNothing) {
  RunOutcome r = exportPending({}, withWorkers(3), makeRun());
  EXPECT_EQ(r.exported, 0);
  EXPECT_EQ(r.failed, 0);
  EXPECT_TRUE(bridge.exportCalls().empty());
  EXPECT_EQ(display.str(), "");
}

TEST_F(PipelineTest, ShortListsRunSeriallyWithoutSlots) {
  auto pending = addAssets(3);
  RunOutcome r = exportPending(pending, withWorkers(8), makeRun());
  EXPECT_EQ(r.exported, 3);
  auto calls = bridge.exportCalls();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].slotIndex, -1);
    EXPECT_EQ(calls[i].index, static_cast<int64_t>(i));
  }
}

// Serial and parallel runs alike ask the bridge for the plan's preview with
// every export; a parallel run leaves the bridge's progress slots clear.
TEST_F(PipelineTest, EveryExportAsksForThePlansPreviewAndTheSlotsEndClear) {
  plan.size = 640;
  plan.quality = 70;
  plan.options.format = PreviewFormat::png;
  plan.options.previewMetadata = false;
  for (const int count : {3, 5}) {
    SCOPED_TRACE(count);
    FakeBridge fresh;
    std::vector<pendingAsset> pending;
    for (int i = 0; i < count; ++i) {
      Asset asset = makeAsset("P" + std::to_string(i), "IMG_" + std::to_string(i) + ".HEIC");
      fresh.addAlbum("A" + std::to_string(i), "Album", {asset});
      pending.push_back({asset, dir.path(), dir / ("Run" + std::to_string(count)), "Album"});
    }
    fresh.progressSlots[1].Active = true;
    RunServices run(fs, fresh, status, &manifest, &log);
    run.timings = timings;
    EXPECT_EQ(exportPending(pending, withWorkers(2), run).exported, count);
    const std::vector<ExportCall> calls = fresh.exportCalls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(count));
    for (const ExportCall& call : calls) {
      EXPECT_FALSE(call.original);
      EXPECT_EQ(call.targetSize, 640);
      EXPECT_EQ(call.quality, 70);
      EXPECT_EQ(call.format, "png");
      EXPECT_EQ(call.metadata, PreviewMetadata::none);
    }
    EXPECT_EQ(fresh.resetProgressSlotsCalls(), count >= 4 ? 1 : 0);
    EXPECT_EQ(fresh.ProgressSlots()[1].Active, count < 4);
  }
}

TEST_F(PipelineTest, FourAssetsTakeTheParallelPathEvenWithOneWorker) {
  auto pending = addAssets(4);
  RunOutcome r = exportPending(pending, withWorkers(1), makeRun());
  EXPECT_EQ(r.exported, 4);
  EXPECT_EQ(r.failed, 0);
  for (const ExportCall& call : bridge.exportCalls()) EXPECT_EQ(call.slotIndex, 0);
  EXPECT_EQ(manifest.entries.size(), 4u);
  EXPECT_EQ(manifest.entries["ID2"].Path, "Album/IMG_2.jpg");
  EXPECT_TRUE(dir.exists("Album/IMG_3.jpg"));
  EXPECT_EQ(eventNames(), std::vector<std::string>(4, "export_done"));
}

TEST_F(PipelineTest, ManyWorkersEachUseTheirOwnSlot) {
  // The first export of each worker is held until every worker has one
  // under way, so the slots of exports running side by side are seen.
  constexpr int kWorkers = 16;
  auto pending = addAssets(40);
  std::mutex mutex;
  std::condition_variable allStarted;
  int started = 0;
  std::set<int64_t> sideBySide;
  bridge.onExport = [&](const ExportCall& call) -> Result<ExportResult> {
    {
      std::unique_lock lock(mutex);
      if (started < kWorkers) {
        ++started;
        sideBySide.insert(call.slotIndex);
        allStarted.notify_all();
        // The limit only keeps a broken pipeline from hanging the test.
        allStarted.wait_for(lock, std::chrono::seconds(60), [&] { return started == kWorkers; });
      }
    }
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  RunOutcome r = exportPending(pending, withWorkers(kWorkers), makeRun());
  EXPECT_EQ(r.exported, 40);
  EXPECT_EQ(manifest.entries.size(), 40u);
  std::set<int64_t> everySlot;
  for (int64_t slot = 0; slot < kWorkers; ++slot) everySlot.insert(slot);
  EXPECT_EQ(sideBySide, everySlot);
  for (const ExportCall& call : bridge.exportCalls()) {
    EXPECT_GE(call.slotIndex, 0);
    EXPECT_LT(call.slotIndex, kWorkers);
  }
}

TEST_F(PipelineTest, SkippedResultsAreRecordedButNotCounted) {
  auto pending = addAssets(2);
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    auto result = FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
    if (result) result->Skipped = true;
    return result;
  };
  RunOutcome r = exportPending(pending, withWorkers(3), makeRun());
  EXPECT_EQ(r.exported, 0);
  EXPECT_EQ(r.failed, 0);
  EXPECT_TRUE(manifest.Has("ID0"));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"export_skip", "export_skip"}));
  EXPECT_NE(display.str().find("⏭ ID1.jpg"), std::string::npos);
}

TEST_F(PipelineTest, FailuresAreRecordedWithoutStoppingTheRun) {
  auto pending = addAssets(5);
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "ID3") return Error{"asset not found"};
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  RunServices run = makeRun();
  RunOutcome r = exportPending(pending, withWorkers(2), run);
  EXPECT_EQ(r.exported, 4);
  EXPECT_EQ(r.failed, 1);
  EXPECT_FALSE(manifest.Has("ID3"));
  FailureMap failures = loadFailures(dir.path());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures["ID3"].Error, "asset not found");
  EXPECT_EQ(failures["ID3"].Attempts, 1);
  EXPECT_NE(display.str().find("❌ IMG_3.HEIC: asset not found"), std::string::npos);
}

TEST_F(PipelineTest, EveryAssetFailingWithoutRetriesGivesOneRecordEach) {
  auto pending = addAssets(6);
  bridge.onExport = [](const ExportCall&) -> Result<ExportResult> { return Error{"boom"}; };
  RunServices run = makeRun();
  plan.options.retry = 0;
  RunOutcome r = exportPending(pending, withWorkers(3), run);
  EXPECT_EQ(r.exported, 0);
  EXPECT_EQ(r.failed, 6);
  EXPECT_EQ(bridge.exportCalls().size(), 6u);
  EXPECT_EQ(loadFailures(dir.path()).size(), 6u);
}

TEST_F(PipelineTest, RunsEndWithOneFailureLinePerAsset) {
  // Serial and parallel runs, each failing every asset, twice over.
  for (int count : {2, 6}) {
    testing::ScratchDir out;
    std::vector<pendingAsset> pending;
    for (int i = 0; i < count; ++i) {
      pending.push_back({makeAsset("F" + std::to_string(i), "f.jpg"), out.path(), out / "Album", "Album"});
    }
    bridge.onExport = [](const ExportCall&) -> Result<ExportResult> { return Error{"boom"}; };
    for (int run = 0; run < 2; ++run) {
      RunOutcome r = exportPending(pending, withWorkers(3), makeRun());
      EXPECT_EQ(r.failed, count);
      EXPECT_FALSE(r.failureListError) << r.failureListError->message;
      EXPECT_EQ(r.unrecordedFailures, 0);
    }
    std::string content = out.read("failures.jsonl");
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), count) << content;
    for (const auto& [id, failure] : loadFailures(out.path())) EXPECT_EQ(failure.Attempts, 2) << id;
  }
}

TEST_F(PipelineTest, FailuresWithoutARootAreListedInTheAssetsDirectory) {
  pendingAsset pa{makeAsset("A", "a.jpg"), "", dir / "album", ""};
  bridge.onExport = [](const ExportCall&) -> Result<ExportResult> { return Error{"boom"}; };
  EXPECT_EQ(exportPending({pa}, withWorkers(1), makeRun()).failed, 1);
  EXPECT_EQ(loadFailures(dir / "album").size(), 1u);
  EXPECT_FALSE(dir.exists("failures.jsonl"));
}

TEST_F(PipelineTest, FailureListWriteErrorsReachTheResult) {
  auto pending = addAssets(5);
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "ID1" || call.assetID == "ID3") return Error{"boom"};
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  std::string listPath = dir / "failures.jsonl";
  fs.failPath(testing::FsCall::OpenWrite, listPath, EROFS);
  fs.failPath(testing::FsCall::Rename, listPath, EROFS);
  RunOutcome r = exportPending(pending, withWorkers(2), makeRun());
  EXPECT_EQ(r.exported, 3);
  EXPECT_EQ(r.failed, 2);
  ASSERT_TRUE(r.failureListError);
  EXPECT_EQ(r.failureListError->message, "open " + listPath + ": read-only file system");
  EXPECT_EQ(r.unrecordedFailures, 2);
  EXPECT_FALSE(dir.exists("failures.jsonl"));
}

TEST_F(PipelineTest, RetriesRepeatFailedAttempts) {
  auto pending = addAssets(1);
  std::atomic<int> attempts{0};
  bridge.onExport = [&](const ExportCall& call) -> Result<ExportResult> {
    if (++attempts < 3) return Error{"transient"};
    return FakeBridge::writeSampleFile(call, "ok.jpg");
  };
  RunServices run = makeRun();
  plan.options.retry = 2;
  RunOutcome r = exportPending(pending, withWorkers(1), run);
  EXPECT_EQ(r.exported, 1);
  EXPECT_EQ(attempts.load(), 3);
}

TEST_F(PipelineTest, ChecksumFailureCountsAsFailedAndLeavesNoEntry) {
  auto pending = addAssets(1);
  RunServices run = makeRun();
  plan.options.checksum = ChecksumMode::sha256;
  // The placed file, not the staged one: the checksum is what fails.
  fs.failPath(testing::FsCall::OpenRead, dir / "Album/*.jpg", EACCES);
  RunOutcome r = exportPending(pending, withWorkers(1), run);
  EXPECT_EQ(r.failed, 1);
  EXPECT_FALSE(manifest.Has("ID0"));
  EXPECT_FALSE(dir.exists("Album/IMG_0.jpg")) << "an unrecorded file under its final name";
  EXPECT_NE(loadFailures(dir.path())["ID0"].Error.find("denied"), std::string::npos);
}

TEST_F(PipelineTest, ChecksumIsRecordedForPlacedFiles) {
  auto pending = addAssets(1);
  RunServices run = makeRun();
  plan.options.checksum = ChecksumMode::sha256;
  EXPECT_EQ(exportPending(pending, withWorkers(1), run).exported, 1);
  EXPECT_EQ(manifest.entries["ID0"].Checksum.size(), 64u);
}

// A placed file whose asset failed afterwards is not left unrecorded under
// its final name: the retry would place a second copy beside it.
TEST_F(PipelineTest, SidecarFailureCountsAsFailedAndRemovesTheUnrecordedFile) {
  auto pending = addAssets(1);
  RunServices run = makeRun();
  plan.options.sidecars.xmp = true;
  fs.failNth(testing::FsCall::CreateTemp, 1, ENOSPC);
  RunOutcome r = exportPending(pending, withWorkers(1), run);
  EXPECT_EQ(r.failed, 1);
  EXPECT_FALSE(manifest.Has("ID0"));
  EXPECT_FALSE(dir.exists("Album/IMG_0.jpg"));
}

TEST_F(PipelineTest, SlowExportsAreStillCollected) {
  timings.exportTimeout = std::chrono::milliseconds(20);
  auto pending = addAssets(4);
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  EXPECT_EQ(exportPending(pending, withWorkers(2), makeRun()).exported, 4);
}

TEST_F(PipelineTest, CancellationBeforeAnyJobEndsWithNothingRecorded) {
  timings.exportTimeout = std::chrono::milliseconds(50);
  auto pending = addAssets(8);
  bridge.Cancel();
  RunOutcome r = exportPending(pending, withWorkers(3), makeRun());
  EXPECT_EQ(r.exported, 0);
  EXPECT_EQ(r.failed, 0);
  EXPECT_TRUE(bridge.exportCalls().empty());
  EXPECT_FALSE(dir.exists("failures.jsonl"));
  EXPECT_TRUE(manifest.entries.empty());
}

TEST_F(PipelineTest, CancellationDuringARunRecordsEveryPlacedFile) {
  timings.exportTimeout = std::chrono::milliseconds(20);
  auto pending = addAssets(12);
  std::atomic<int> started{0};
  bridge.onExport = [&](const ExportCall& call) -> Result<ExportResult> {
    if (++started == 3) bridge.Cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  exportPending(pending, withWorkers(3), makeRun());
  // Every file that reached the album directory is in the manifest.
  for (const pendingAsset& pa : pending) {
    bool placed = dir.exists("Album/" + pa.asset.ID + ".jpg");
    EXPECT_EQ(placed, manifest.Has(pa.asset.ID)) << pa.asset.ID;
  }
  EXPECT_LT(bridge.exportCalls().size(), 12u);
  EXPECT_FALSE(dir.exists("failures.jsonl"));
}

// A manifest whose first recording waits in `stall`, as a collector held up
// by a slow disk would.
class StalledManifest : public MemoryManifest {
 public:
  void AddEntry(const manifest::Entry& e) override {
    if (entries.empty() && stall) stall();
    MemoryManifest::AddEntry(e);
  }
  std::function<void()> stall;
};

// While the collector is held up, workers queue only a few results ahead of
// it; a cancellation then records those and stops, instead of working off a
// backlog as long as the run.
TEST_F(PipelineTest, ACancelledRunRecordsOnlyTheResultsQueuedAheadOfTheCollector) {
  timings.exportTimeout = std::chrono::milliseconds(20);
  auto pending = addAssets(40);
  std::atomic<int> exported{0};
  bridge.onExport = [&](const ExportCall& call) -> Result<ExportResult> {
    ++exported;
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  StalledManifest stalled;
  stalled.stall = [&] {
    // Without a bound the workers export all 40 long before this ends.
    for (int i = 0; i < 300 && exported < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bridge.Cancel();
  };
  RunServices run(fs, bridge, status, &stalled, &log);
  run.timings = timings;
  RunOutcome r = exportPending(pending, withWorkers(2), run);
  // The one being recorded, two queued per worker, one held by each worker.
  EXPECT_LE(exported.load(), 1 + 2 * 2 + 2);
  EXPECT_EQ(r.exported, exported.load());
  EXPECT_EQ(static_cast<int>(stalled.entries.size()), exported.load());
  EXPECT_EQ(r.abandoned, 40 - exported.load());
}

TEST_F(PipelineTest, CloudLinesShowTheRunningAverageSpeed) {
  auto pending = addAssets(2);
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    auto result = FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
    if (result) result->Cloud = call.assetID == "ID1" ? "cloud" : "local";
    return result;
  };
  exportPending(pending, withWorkers(1), makeRun());
  EXPECT_NE(display.str().find("✅ ID0.jpg - 11 B - copied"), std::string::npos) << display.str();
  EXPECT_NE(display.str().find("☁ ID1.jpg - 11 B - downloaded "), std::string::npos) << display.str();
}

}  // namespace
}  // namespace keepframe

namespace keepframe {
namespace {

// A source stopped by the run's cancellation before it hands anything out:
// what it promised is what the run left undone, on either path.
class CancelledSource final : public PendingSource {
 public:
  CancelledSource(Bridge& bridge, int64_t total) : bridge_(bridge), total_(total) {}
  int64_t total() const override { return total_; }
  std::string root() const override { return "/nonexistent"; }
  std::vector<pendingAsset> next() override {
    bridge_.Cancel();
    return {};
  }

 private:
  Bridge& bridge_;
  const int64_t total_;
};

TEST_F(PipelineTest, ASourceCutShortByCancellationLeavesItsAssetsRemaining) {
  struct Case {
    const char* path;
    int64_t total;
  };
  for (const Case c : {Case{"serial", 2}, Case{"parallel", 7}}) {
    SCOPED_TRACE(c.path);
    FakeBridge stopping;
    CancelledSource source(stopping, c.total);
    RunOutcome r = exportPending(source, withWorkers(2), RunServices(fs, stopping, status));
    EXPECT_EQ(r.abandoned, c.total);
    EXPECT_TRUE(r.interrupted());
    EXPECT_EQ(r.exported + r.failed, 0);
  }
}

}  // namespace
}  // namespace keepframe

namespace keepframe {
namespace {

// Hands out the assets a batch at a time, as backup-all hands out albums.
class BatchSource final : public PendingSource {
 public:
  BatchSource(std::string root, std::vector<std::vector<pendingAsset>> batches)
      : root_(std::move(root)), batches_(std::move(batches)) {}
  int64_t total() const override {
    int64_t n = 0;
    for (const auto& batch : batches_) n += static_cast<int64_t>(batch.size());
    return n;
  }
  std::string root() const override { return root_; }
  std::vector<pendingAsset> next() override {
    return next_ < batches_.size() ? batches_[next_++] : std::vector<pendingAsset>();
  }

 private:
  const std::string root_;
  const std::vector<std::vector<pendingAsset>> batches_;
  size_t next_ = 0;
};

// A note line that cannot be flushed keeps its file out of place: renamed
// anyway, a kill would leave a file the next run cannot tell for its own.
TEST_F(PipelineTest, AFileWhosePlacementCannotBeNotedIsNotPlaced) {
  std::vector<pendingAsset> pending = addAssets(1);
  fs.failPath(testing::FsCall::Sync, "placed.jsonl", EIO);
  RunOutcome r = exportPending(pending, withWorkers(1), makeRun());
  EXPECT_EQ(r.exported, 0);
  EXPECT_EQ(r.failed, 1);
  EXPECT_FALSE(dir.exists("Album/IMG_0.jpg"));
  EXPECT_TRUE(manifest.entries.empty());
}

// The note is read once, at the run's first batch, and a noted file is
// taken up in whichever batch its asset comes, though an earlier batch went
// through its directory and found it no asset's yet: once taken it is its
// asset's, not a stranger's, so a later namesake goes beside it uncounted.
TEST_F(PipelineTest, ANotedFileIsTakenUpInTheBatchItsAssetComesIn) {
  const Asset first = makeAsset("P0", "IMG_0.HEIC");
  const Asset noted = makeAsset("P1", "IMG_1.HEIC");
  const Asset namesake = makeAsset("P2", "IMG_1.HEIC");
  bridge.addAlbum("A", "Trips", {first, noted, namesake});
  dir.write("Trips/IMG_1.jpg", "placed by a killed run");
  testing::notePlaced(dir.path(), "P1", "Trips/IMG_1.jpg");
  int rootOpens = 0;
  fs.before(testing::FsCall::OpenRead, [&](const std::string& path) {
    if (path == dir.path()) ++rootOpens;
  });
  BatchSource source(dir.path(), {{{first, dir.path(), dir / "Trips", "Trips"}},
                                  {{noted, dir.path(), dir / "Trips", "Trips"}},
                                  {{namesake, dir.path(), dir / "Trips", "Trips"}}});

  RunOutcome r = exportPending(source, withWorkers(1), makeRun());
  EXPECT_EQ(r.exported, 3);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.besideForeign, 0);
  std::vector<std::string> exported;
  for (const ExportCall& call : bridge.exportCalls()) exported.push_back(call.assetID);
  EXPECT_EQ(exported, (std::vector<std::string>{"P0", "P2"}));
  EXPECT_EQ(manifest.entries["P0"].Path, "Trips/IMG_0.jpg");
  EXPECT_EQ(manifest.entries["P1"].Path, "Trips/IMG_1.jpg");
  EXPECT_EQ(manifest.entries["P2"].Path, "Trips/0002_IMG_1.jpg");
  EXPECT_EQ(dir.read("Trips/IMG_1.jpg"), "placed by a killed run");
  // Once to read the note, once to open it for the run's own lines.
  EXPECT_EQ(rootOpens, 2);
}

}  // namespace
}  // namespace keepframe
