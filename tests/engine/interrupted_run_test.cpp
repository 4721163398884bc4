// Runs stopped by a signal (the runner cancels the bridge): they say what
// they did and that they were interrupted, record no failure for what they
// abandoned, and exit 130.
#include <gtest/gtest.h>

#include <sstream>

#include "base/fs.h"
#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "engine/failure_commands.h"
#include "engine/failures.h"
#include "maintenance/load_entries.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);

// One run of the parameterized test: the command, how many assets its album holds, and how many
// exports may run at once; name becomes the test's suffix.
struct InterruptCase {
  const char* name;
  Command command;
  int assets;       // in album Trips: P0, P1, ...
  int concurrency;  // 1: the serial path; more: the parallel one
};

class InterruptedRun : public ::testing::TestWithParam<InterruptCase> {
 protected:
  std::string outDir() const { return dir / "out"; }

  // Builds each command's arguments: only export needs the album, and retry-failed gets neither
  // concurrency nor --json.
  std::vector<std::string> argsFor(const InterruptCase& c) const {
    // Commands are told apart by function pointer; the cast gives both sides the same pointer
    // type.
    if (c.command == static_cast<Command>(cmdExport)) {
      return {"--album-id", "Trips", "--out", outDir(), "--concurrency", std::to_string(c.concurrency), "--json"};
    }
    // retry-failed writes its summary without being asked.
    if (c.command == static_cast<Command>(cmdRetryFailed)) return {"--out", outDir()};
    return {"--out", outDir(), "--concurrency", std::to_string(c.concurrency), "--json"};
  }

  testing::ScratchDir dir;
  FakeBridge bridge;
  std::ostringstream out, err;
};

// The export of P1 is under way when the signal comes: the bridge's wait
// ends early with its time-out error, which is no failure of the asset.
TEST_P(InterruptedRun, SaysSoRecordsNoFailureAndExits130) {
  const InterruptCase& c = GetParam();
  std::vector<Asset> assets;
  for (int i = 0; i < c.assets; ++i) {
    assets.push_back(makeAsset("P" + std::to_string(i), "P" + std::to_string(i) + ".JPG"));
  }
  bridge.addAlbum("A1", "Trips", assets);
  ASSERT_TRUE(fs::mkdirAll(outDir(), 0755));
  // Retry-failed needs earlier failures to work on, so each asset is recorded once with error
  // "earlier" before the test runs.
  if (c.command == static_cast<Command>(cmdRetryFailed)) {
    FailureList list(testing::realFs(), outDir());
    for (const Asset& a : assets) list.record({a, outDir(), outDir() + "/Trips", "Trips"}, Error{"earlier"});
    list.compact();
  }
  // P1's export cancels the bridge and then fails with the time-out error; any other asset gets a
  // sample file named after its ID.
  bridge.onExport = [this](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "P1") {
      bridge.Cancel();
      return Error{"timeout waiting for image"};
    }
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };

  EXPECT_EQ(c.command(argsFor(c), out, err, bridge), 130) << err.str();
  EXPECT_NE(err.str().find(" not exported; run the same command again to continue\n"), std::string::npos) << err.str();
  // The time-out belongs to the interrupted wait, so it must not surface as an error line.
  EXPECT_EQ(err.str().find("timeout waiting for image"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("error:"), std::string::npos) << err.str();
  // The summary says so too, for scripts.
  EXPECT_NE(out.str().find(",\"interrupted\":true,"), std::string::npos) << out.str();

  auto entries = loadManifestEntries(outDir(), "jsonl");
  ASSERT_TRUE(entries) << entries.error().message;
  // P1 was abandoned, so the manifest must not list it as exported.
  EXPECT_FALSE(entries->find("P1"));
  FailureMap failures = loadFailures(outDir());
  if (c.command == static_cast<Command>(cmdRetryFailed)) {
    // The abandoned records stay as they were: no attempt is added.
    EXPECT_FALSE(failures.contains("P0"));
    // P1's record keeps one attempt and its old error, as if the retry had never reached it.
    ASSERT_TRUE(failures.contains("P1"));
    EXPECT_EQ(failures["P1"].Attempts, 1);
    EXPECT_EQ(failures["P1"].Error, "earlier");
  } else {
    // The message is built only when the check fails, and then the map is not empty, so begin()
    // points at an entry.
    EXPECT_TRUE(failures.empty()) << failures.begin()->second.Error;
  }
  // Only a serial run has a fixed order: P0 is exported before P1 cancels. With 3 assets that
  // gives 1 exported and 2 remaining. Parallel runs may have started other assets, so their counts
  // are left unchecked.
  if (c.concurrency == 1) {
    EXPECT_TRUE(entries->find("P0"));
    EXPECT_NE(err.str().find("\ninterrupted: " + std::to_string(c.assets - 1) + " assets not exported"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(entries->size(), 1u);
    EXPECT_NE(out.str().find("{\"exported\":1,\"failed\":0,\"total\":"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(",\"remaining\":" + std::to_string(c.assets - 1) + ",\"interrupted\":true,"),
              std::string::npos)
        << out.str();
  }
}

// The parallel cases use 8 assets with concurrency 2, so the run can still have assets left when
// P1 cancels.
INSTANTIATE_TEST_SUITE_P(Commands, InterruptedRun,
                         ::testing::Values(InterruptCase{"BackupAllSerial", cmdBackupAll, 3, 1},
                                           InterruptCase{"BackupAllParallel", cmdBackupAll, 8, 2},
                                           InterruptCase{"ExportSerial", cmdExport, 3, 1},
                                           InterruptCase{"ExportParallel", cmdExport, 8, 2},
                                           InterruptCase{"RetryFailed", cmdRetryFailed, 3, 1}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                           return std::string(info.param.name);
                         });

// Cancelling while access is requested stops backup-all before indexing ends: it exits 130, says
// nothing was exported, and the bridge sees no export call.
TEST(InterruptedIndexing, ExitsWithoutExportingAndSaysSo) {
  testing::ScratchDir dir;
  FakeBridge bridge;
  bridge.addAlbum("A1", "Trips", {makeAsset("P0", "P0.JPG")});
  bridge.onRequestAccess = [&bridge]() -> Result<void> {
    bridge.Cancel();
    return {};
  };
  std::ostringstream out, err;
  EXPECT_EQ(cmdBackupAll({"--out", dir / "out"}, out, err, bridge), 130);
  EXPECT_TRUE(err.str().ends_with("\ninterrupted while indexing: nothing was exported\n")) << err.str();
  EXPECT_TRUE(bridge.exportCalls().empty());
}

}  // namespace
}  // namespace keepframe
