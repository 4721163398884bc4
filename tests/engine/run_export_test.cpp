/*
 * Tests runExport by running it against a fake bridge, a fault-injecting file system, an in-memory
 * manifest and log, and an EventRecorder that turns each status callback into one text line.
 * addAssets registers an album on the bridge and returns the matching pending list, so it runs
 * before run(). failOneSkipOne then swaps in the bridge's export handler. run() builds fresh
 * RunServices from the fixture members on each call, so every test checks the recorded lines,
 * manifest keys, log entries and outcome counts of one run. printUnrecorded is checked on run
 * outcomes and on outcomes built by hand.
 */
#include "engine/run_export.h"

#include <set>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "memory_stores.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"
#include "support/faulty_file_system.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;
using testing::MemoryLog;
using testing::MemoryManifest;

// Writes down every event it hears, one line each.
class EventRecorder final : public RunStatus {
 public:
  // The line carries the pending total, so three assets give "started 3".
  void started(const RunStart& s) override { add(fmt::format("started {}", s.total)); }
  // The row and the library filename are both shown, so the lines tell which worker took which
  // asset.
  void workerBusy(int row, const pendingAsset& pa) override { add(fmt::format("busy {} {}", row, pa.asset.Filename)); }
  void workerIdle(int row) override { add(fmt::format("idle {}", row)); }
  void progress(const RunProgress& p) override {
    // A progress event with a next asset names it; one without names only the slot count, and
    // outcomes() drops that form.
    add(p.next ? fmt::format("progress {}", p.next->asset.Filename) : fmt::format("slots {}", p.slots.size()));
  }
  void exported(const AssetEvent& e) override {
    // The size comes from the bridge's result; the sample file shows as "11 B", and " transferred"
    // is appended only when the event says the bytes arrived.
    add(fmt::format("exported {} {} B{}", e.result.Filename, e.result.Size, e.transferred ? " transferred" : ""));
  }
  void failed(const AssetEvent& e) override {
    // A failure names the library filename from the pending asset, not a result file, and reads
    // the message through e.error, so every failed event here must carry an error.
    add(fmt::format("failed {}: {}{}", e.asset.asset.Filename, e.error->message, e.transferred ? " transferred" : ""));
  }
  void skipped(const AssetEvent& e) override {
    // A skip is named by the result filename the bridge answered with, for example "skipped
    // ID2.jpg".
    add(fmt::format("skipped {}{}", e.result.Filename, e.transferred ? " transferred" : ""));
  }
  void finished(const RunOutcome& o) override {
    add(fmt::format("finished exported={} failed={} abandoned={}", o.exported, o.failed, o.abandoned));
  }

  // The events of the collecting thread alone, whose order is the run's.
  std::vector<std::string> outcomes() const {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
      // Any line not starting with one of these three prefixes is kept, in the order it was added.
      if (!line.starts_with("busy") && !line.starts_with("idle") && !line.starts_with("slots")) kept.push_back(line);
    }
    return kept;
  }

  // Public so tests can read it directly once the run has returned; writers go through add()
  // alone.
  std::vector<std::string> lines;

 private:
  // The lock is needed because callbacks may come from worker threads as well as the collecting
  // thread.
  void add(std::string line) {
    std::lock_guard lock(mu_);
    lines.push_back(std::move(line));
  }
  std::mutex mu_;
};

class RunExportTest : public ::testing::Test {
 protected:
  // For a count of 3 this gives IDs ID0 to ID2 named IMG_0.HEIC to IMG_2.HEIC, each bound for
  // dir/Album. The same assets become album "A", titled "Album", on the bridge.
  RunPending addAssets(int count) {
    std::vector<Asset> assets;
    RunPending pending;
    for (int i = 0; i < count; ++i) {
      Asset asset = makeAsset("ID" + std::to_string(i), "IMG_" + std::to_string(i) + ".HEIC");
      assets.push_back(asset);
      pending.assets.push_back({asset, dir.path(), dir / "Album", "Album"});
    }
    bridge.addAlbum("A", "Album", assets);
    return pending;
  }

  // ID1 fails and ID2 is skipped by the bridge; the others export.
  void failOneSkipOne() {
    // ID1 returns its error before any file is written. ID2 gets a real sample file and is then
    // marked Skipped. Every other ID exports normally.
    bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
      if (call.assetID == "ID1") return Error{"asset not found"};
      auto result = FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
      if (result && call.assetID == "ID2") result->Skipped = true;
      return result;
    };
  }

  RunOutcome run(const RunPending& pending) {
    // Services are rebuilt on each call from the fixture's members, so a test can change plan,
    // clock or manifest before calling run.
    RunServices services(fs, bridge, events, &manifest, &log);
    // With no clock set, the services keep whatever default clock they were built with.
    if (clock) services.timings.now = clock;
    return runExport(plan, services, pending);
  }

  // The assets the manifest holds: exported and skipped ones alike.
  std::set<std::string> recordedIDs() const {
    std::set<std::string> ids;
    // The set sorts the keys, so the comparison does not depend on the manifest's own order.
    for (const auto& [id, entry] : manifest.entries) ids.insert(std::string(id));
    return ids;
  }

  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    // Session events have an empty asset ID, which gives the double space in "session_start
    // version=...". Asset events with no message end in a space.
    for (const manifest::LogEntry& e : log.events) lines.push_back(e.Event + " " + e.AssetID + " " + e.Message);
    return lines;
  }

  testing::ScratchDir dir;
  testing::FaultyFileSystem fs;
  FakeBridge bridge;
  MemoryManifest manifest;
  MemoryLog log;
  EventRecorder events;
  ExportPlan plan;
  // Empty unless a test sets it; run() only installs it when set.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

TEST_F(RunExportTest, ASerialRunTellsEachAssetFromStartToOutcome) {
  RunPending pending = addAssets(3);
  failOneSkipOne();
  RunOutcome outcome = run(pending);
  // Every asset passes through busy, progress and idle on row 0 before its outcome line, one after
  // another.
  EXPECT_EQ(events.lines, (std::vector<std::string>{
                              "started 3",
                              "busy 0 IMG_0.HEIC",
                              "progress IMG_0.HEIC",
                              "idle 0",
                              "exported ID0.jpg 11 B transferred",
                              "busy 0 IMG_1.HEIC",
                              "progress IMG_1.HEIC",
                              "idle 0",
                              "failed IMG_1.HEIC: asset not found",
                              "busy 0 IMG_2.HEIC",
                              "progress IMG_2.HEIC",
                              "idle 0",
                              "skipped ID2.jpg",
                              "finished exported=1 failed=1 abandoned=0",
                          }));
  EXPECT_EQ(outcome.exported, 1);
  EXPECT_EQ(outcome.failed, 1);
  // The skipped ID2 is recorded in the manifest while the failed ID1 is not, even though only ID0
  // counts as exported.
  EXPECT_EQ(recordedIDs(), (std::set<std::string>{"ID0", "ID2"}));
}

TEST_F(RunExportTest, AParallelRunTellsTheOutcomesInTheOrderTheyWereRecorded) {
  RunPending pending = addAssets(5);
  failOneSkipOne();
  plan.concurrency = 1;  // one worker: the outcomes come in list order
  RunOutcome outcome = run(pending);
  EXPECT_EQ(events.outcomes(), (std::vector<std::string>{
                                   "started 5",
                                   "exported ID0.jpg 11 B transferred",
                                   "failed IMG_1.HEIC: asset not found",
                                   "skipped ID2.jpg",
                                   "exported ID3.jpg 11 B transferred",
                                   "exported ID4.jpg 11 B transferred",
                                   "finished exported=3 failed=1 abandoned=0",
                               }));
  EXPECT_EQ(recordedIDs(), (std::set<std::string>{"ID0", "ID2", "ID3", "ID4"}));
  // Each worker tells it is busy, then idle, once per asset.
  EXPECT_EQ(std::count(events.lines.begin(), events.lines.end(), "idle 0"), 5);
}

TEST_F(RunExportTest, AFileWhoseSidecarFailedWasStillTransferred) {
  RunPending pending = addAssets(1);
  // Turning XMP sidecars on makes the export create a temporary file, and the first such call then
  // fails with ENOSPC.
  plan.options.sidecars.xmp = true;
  fs.failNth(testing::FsCall::CreateTemp, 1, ENOSPC);
  RunOutcome outcome = run(pending);
  ASSERT_EQ(outcome.failed, 1);
  // The six lines are started, busy, progress, idle, the outcome and finished, so index 4 is the
  // outcome.
  ASSERT_EQ(events.lines.size(), 6u);
  EXPECT_TRUE(events.lines[4].starts_with("failed IMG_0.HEIC: ")) << events.lines[4];
  // The failure still says " transferred" because the image itself was delivered before the
  // sidecar step failed.
  EXPECT_TRUE(events.lines[4].ends_with(" transferred")) << events.lines[4];
}

TEST_F(RunExportTest, ASerialRunExportsOneAtATimeWhateverTheLength) {
  RunPending pending = addAssets(4);
  pending.serial = true;
  RunOutcome outcome = run(pending);
  EXPECT_EQ(outcome.exported, 4);
  // A slot index of -1 on every call shows that no export was given a worker slot.
  for (const ExportCall& call : bridge.exportCalls()) EXPECT_EQ(call.slotIndex, -1) << call.assetID;
}

TEST_F(RunExportTest, CountsUpdatesAndRepairsOfWhatWasExported) {
  RunPending pending = addAssets(4);
  // Three assets replace an older file, and one of them also repairs. The counts come out as
  // updated 2 and repaired 1: the repairing replacement counts as repaired, not updated.
  pending.assets[1].replaces = "Album/old-1.jpg";
  pending.assets[2].replaces = "Album/old-2.jpg";
  pending.assets[2].repairs = true;
  pending.assets[3].replaces = "Album/old-3.jpg";
  RunOutcome outcome = run(pending);
  EXPECT_EQ(outcome.exported, 4);
  EXPECT_EQ(outcome.updated, 2);
  EXPECT_EQ(outcome.repaired, 1);
}

TEST_F(RunExportTest, ASessionIsLoggedAroundTheRun) {
  RunPending pending = addAssets(3);
  failOneSkipOne();
  // The session's number shows up as skipped=7 in session_end, unchanged by the bridge's skip of
  // ID2, which is logged on its own as export_skip.
  pending.session = RunSession{"version=test size=512", 7};
  run(pending);
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "session_start  version=test size=512",
                          "export_done ID0 ",
                          "export_fail ID1 asset not found",
                          "export_skip ID2 ",
                          "session_end  exported=1 failed=1 skipped=7",
                      }));
}

TEST_F(RunExportTest, ExportsAreTimedByTheRunsClock) {
  RunPending pending = addAssets(3);
  failOneSkipOne();
  // Each reading is 1.25 s after the one before: every export takes 1.25 s.
  std::chrono::steady_clock::time_point now{};
  // The lambda advances the captured time by 1250 ms on every reading and returns the new value.
  clock = [&now] { return now += std::chrono::milliseconds(1250); };
  run(pending);
  std::vector<int64_t> durations;
  // With no session there are exactly three log events, one per asset, in run order.
  for (const manifest::LogEntry& e : log.events) durations.push_back(e.DurationMs);
  // A skipped asset took no time to export.
  EXPECT_EQ(durations, (std::vector<int64_t>{1250, 1250, 0}));
}

TEST_F(RunExportTest, WithoutASessionOnlyTheAssetsAreLogged) {
  RunPending pending = addAssets(2);
  run(pending);
  // Without a session, the first and last log events are asset events; asset exports carry no
  // message, hence the trailing space.
  EXPECT_EQ(logged(), (std::vector<std::string>{"export_done ID0 ", "export_done ID1 "}));
}

TEST_F(RunExportTest, AManifestThatCannotBeSavedLeavesTheRunUnrecorded) {
  RunPending pending = addAssets(2);
  // Every save attempt returns this error; the run tries once and reports it wrapped in "could not
  // save the manifest: ".
  manifest.saveError = Error{"disk full"};
  RunOutcome outcome = run(pending);
  EXPECT_EQ(manifest.saves, 1);
  ASSERT_TRUE(outcome.manifestError);
  EXPECT_EQ(outcome.manifestError->message, "could not save the manifest: disk full");
  EXPECT_FALSE(outcome.recorded());
  std::ostringstream err;
  printUnrecorded(outcome, err);
  // Each unrecorded problem is printed as one "error: " line ending in a newline.
  EXPECT_EQ(err.str(), "error: could not save the manifest: disk full\n");
}

TEST_F(RunExportTest, ASavedRunIsRecorded) {
  RunPending pending = addAssets(1);
  RunOutcome outcome = run(pending);
  EXPECT_EQ(manifest.saves, 1);
  EXPECT_TRUE(outcome.recorded());
  std::ostringstream err;
  printUnrecorded(outcome, err);
  // A recorded run makes printUnrecorded print nothing at all.
  EXPECT_EQ(err.str(), "");
}

TEST(PrintUnrecorded, TellsTheManifestThenTheFailureList) {
  RunOutcome outcome;
  outcome.manifestError = Error{"could not save the manifest: disk full"};
  outcome.failureListError = Error{"read-only file system"};
  outcome.unrecordedFailures = 3;
  std::ostringstream err;
  printUnrecorded(outcome, err);
  // The manifest line comes first. The failure-list line names the count and failures.jsonl, then
  // the underlying error.
  EXPECT_EQ(err.str(),
            "error: could not save the manifest: disk full\n"
            "error: could not record 3 failures in failures.jsonl: read-only file system\n");
}

TEST(PrintUnrecorded, SaysNothingOfAFailureListMendedAtTheEnd) {
  RunOutcome outcome;
  outcome.failureListError = Error{"short write"};
  std::ostringstream err;
  printUnrecorded(outcome, err);
  // With an error but zero unrecorded failures, nothing is printed.
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace keepframe
