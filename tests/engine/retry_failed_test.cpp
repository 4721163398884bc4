// retry-failed writes only below --out, whatever the records say and
// wherever it is run from, and a retried asset is backed up once: recorded
// in the manifest, its failure record cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <sstream>

#include "base/fs.h"
#include "engine/backup_all.h"
#include "engine/failure_commands.h"
#include "engine/failures.h"
#include "maintenance/load_entries.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;

TEST(RetryDestination, PathsBelowTheBackupRootLandBelowOutAndOthersAreRefused) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string outDir;
    std::string stored;
    std::string want;  // "" when refused
  };
  const Case cases[] = {
      // Recorded as the failing run used --out.
      {"/b/out", "/b/out/Trips", "/b/out/Trips"},
      {"/b/out", "/b/out", "/b/out"},
      {"/b/out", "/b//out/./Family/Trips/2024/05/", "/b/out/Family/Trips/2024/05"},
      {"out", "out/Trips", "out/Trips"},
      {"./out", "out/Trips", "out/Trips"},
      // The same directory, once written relative and once absolute.
      {"out", cwd + "/out/Trips", "out/Trips"},
      {cwd + "/out", "out/Trips", cwd + "/out/Trips"},
      // A relative path that does not name the root is taken below it.
      {"/b/out", "Trips/2024", "/b/out/Trips/2024"},
      {"/b/out", "", "/b/out"},
      // Outside the backup, or in its own directories.
      {"/b/out", "/etc", ""},
      {"/b/out", "/b/outside/Trips", ""},
      {"/b/out", "/b/out/../x", ""},
      {"/b/out", "../x", ""},
      {"/b/out", "Trips/../../x", ""},
      {"/b/out", "/b/out/.keepframe", ""},
      {"/b/out", ".keepframe-tmp/P0-1", ""},
      {"/b/out", "/b/out/.keepframe-tmp-P0-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outDir + " + " + c.stored);
    auto dir = retryDestination(c.outDir, c.stored);
    if (c.want.empty()) {
      EXPECT_FALSE(dir) << *dir;
    } else {
      ASSERT_TRUE(dir) << dir.error().message;
      EXPECT_EQ(*dir, c.want);
    }
  }
  auto refused = retryDestination("/b/out", "/etc/cron.d");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failure record path \"/etc/cron.d\" lies outside the backup /b/out");
}

class RetryFailedTest : public ::testing::Test {
 protected:
  int run(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&),
          std::vector<std::string> args) {
    out.str("");
    err.str("");
    return command(args, out, err, bridge);
  }

  void recordFailure(const std::string& id, const std::string& path) {
    FailureList list(testing::realFs(), outDir());
    list.record({makeAsset(id, id + ".HEIC"), outDir(), path, "Trips"}, Error{"first"});
    list.compact();
  }

  // Album Trips backed up with P1 exported and P0 failed; P0 exports once
  // `broken` is cleared. Previews are named as the bridge names them (index
  // and identifier), originals keep their library names.
  void backUpWithP0Failing(std::vector<std::string> extra = {}) {
    bridge.addAlbum("A1", "Trips", {makeAsset("P0", "P_0.JPG"), makeAsset("P1", "P_1.JPG")});
    bridge.onExport = [this](const ExportCall& call) -> Result<ExportResult> {
      if (call.assetID == "P0" && broken) return Error{"render failed"};
      return FakeBridge::writeSampleFile(call, call.original ? "P_" + call.assetID.substr(1) + ".JPG"
                                                             : fmt::format("{:04}_{}.jpg", call.index, call.assetID));
    };
    std::vector<std::string> args{"--out", outDir()};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(run(cmdBackupAll, args), 2) << err.str();
  }

  // The failure list with its records' kinds taken out, as a list written
  // before records said what they were to export reads.
  void forgetRecordedKinds() {
    FailureMap failures = loadFailures(outDir());
    for (auto& [id, failure] : failures) failure.Kind = {};
    RealFileSystem plain;
    ASSERT_TRUE(saveFailures(plain, outDir(), failures));
    ASSERT_EQ(dir.read("out/failures.jsonl").find("mode"), std::string::npos);
  }

  std::string outDir() const { return dir / "out"; }

  testing::ScratchDir dir;
  FakeBridge bridge;
  bool broken = true;
  std::ostringstream out, err;
};

TEST_F(RetryFailedTest, RecordsPointingOutsideTheBackupFailAloneAndNothingIsWrittenThere) {
  recordFailure("R1", outDir() + "/Trips");
  recordFailure("R2", dir / "elsewhere/Trips");
  recordFailure("R3", "Family/Trips");
  bridge.onExport = [](const ExportCall& call) { return FakeBridge::writeSampleFile(call, call.assetID + ".jpg"); };

  EXPECT_EQ(run(cmdRetryFailed, {"--out", outDir()}), 2);
  EXPECT_EQ(out.str(),
            "{\"exported\":2,\"failed\":1,\"total\":3,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_NE(err.str().find("❌ R2.HEIC: failure record path \"" + (dir / "elsewhere/Trips") +
                           "\" lies outside the backup " + outDir() + "\n"),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(dir.exists("out/Trips/R1.jpg"));
  EXPECT_TRUE(dir.exists("out/Family/Trips/R3.jpg"));
  EXPECT_FALSE(dir.exists("elsewhere"));
  EXPECT_FALSE(dir.exists("Family"));
  // The refused record stays as it was, for the user to see and clear.
  FailureMap left = loadFailures(outDir());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left["R2"].Attempts, 1);
  EXPECT_EQ(left["R2"].Error, "first");
}

TEST_F(RetryFailedTest, ARetriedAssetIsRecordedClearedAndNotExportedAgainByBackupAll) {
  ASSERT_NO_FATAL_FAILURE(backUpWithP0Failing());
  ASSERT_TRUE(loadFailures(outDir()).contains("P0"));

  broken = false;
  EXPECT_EQ(run(cmdRetryFailed, {"--out", outDir()}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":1,\"failed\":0,\"total\":1,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_TRUE(err.str().ends_with("\nexported 1 photos to " + outDir() + "\n  previews at 1024 px (not originals)" +
                                  "\ncleared 1 record from failures.jsonl: the assets are in the backup\n"))
      << err.str();
  EXPECT_TRUE(loadFailures(outDir()).empty());
  auto entries = loadManifestEntries(outDir(), "jsonl");
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_TRUE(entries->find("P0"));
  EXPECT_EQ(entries->entries()["P0"].Path, "Trips/0000_P0.jpg");

  const size_t calls = bridge.exportCalls().size();
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--json"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_EQ(bridge.exportCalls().size(), calls);
  EXPECT_EQ(testing::treeSnapshot(outDir() + "/Trips").size(), 2u);
}

// retry-failed takes no --manifest: it records into the backup's own
// database rather than converting the backup to the configured JSON lines.
TEST_F(RetryFailedTest, RecordsIntoTheBackupsOwnKindOfManifest) {
  ASSERT_NO_FATAL_FAILURE(backUpWithP0Failing({"--manifest", "sqlite"}));
  ASSERT_TRUE(dir.exists("out/downloads.db"));
  broken = false;
  EXPECT_EQ(run(cmdRetryFailed, {"--out", outDir()}), 0) << err.str();
  EXPECT_TRUE(dir.exists("out/downloads.db"));
  EXPECT_FALSE(dir.exists("out/downloads.jsonl"));
  auto entries = loadManifestEntries(outDir(), "sqlite");
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(entries->size(), 2u);
  ASSERT_TRUE(entries->find("P0"));
  EXPECT_EQ(entries->entries()["P0"].Path, "Trips/0000_P0.jpg");
}

// A retry exports what the failed export was to make: an originals backup
// never gets a preview recorded in it, which backup-all --originals would
// then take for the asset's backup and never fetch the original.
struct KindCase {
  std::string name;
  std::vector<std::string> backupArgs;
  bool oldRecord;  // written before records said their kind
  ExportKind recorded;
  bool wantOriginal;
  int64_t wantSize, wantQuality;
  std::string wantFormat, wantPath;
};

class RetryKindTest : public RetryFailedTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RetryKindTest, EachRecordIsRetriedAsTheKindItFailedAs) {
  const KindCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(backUpWithP0Failing(c.backupArgs));
  if (c.oldRecord) {
    ASSERT_NO_FATAL_FAILURE(forgetRecordedKinds());
  }
  EXPECT_EQ(loadFailures(outDir())["P0"].Kind, c.recorded);

  broken = false;
  const size_t before = bridge.exportCalls().size();
  EXPECT_EQ(run(cmdRetryFailed, {"--out", outDir()}), 0) << err.str();
  const std::vector<ExportCall> calls = bridge.exportCalls();
  ASSERT_EQ(calls.size(), before + 1);
  const ExportCall& retried = calls.back();
  EXPECT_EQ(retried.assetID, "P0");
  EXPECT_EQ(retried.original, c.wantOriginal);
  EXPECT_EQ(retried.targetSize, c.wantSize);
  EXPECT_EQ(retried.quality, c.wantQuality);
  EXPECT_EQ(retried.format, c.wantFormat);
  auto entries = loadManifestEntries(outDir(), "jsonl");
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(entries->entries()["P0"].Path, c.wantPath);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RetryKindTest,
    ::testing::Values(
        KindCase{"Originals", {"--originals"}, false, {"originals", 0, 0, ""}, true, 0, 0, "", "Trips/P_0.JPG"},
        KindCase{"PreviewsOfTheirOwnSettings",
                 {"--size", "640", "--quality", "70", "--format", "png"},
                 false,
                 {"previews", 640, 70, "png"},
                 false,
                 640,
                 70,
                 "png",
                 "Trips/0000_P0.jpg"},
        KindCase{"OldRecordInAnOriginalsBackup", {"--originals"}, true, {}, true, 0, 0, "", "Trips/P_0.JPG"},
        KindCase{"OldRecordInABackupOfPreviews", {"--size", "640"}, true, {}, false, 1024, 85, "jpeg",
                 "Trips/0000_P0.jpg"}),
    [](const auto& info) { return info.param.name; });

TEST(FailureRecordKind, IsWrittenOnlyWhenKnownAndReadBack) {
  testing::ScratchDir dir;
  FailureMap failures;
  failures["A"] = {"A", "a.jpg", "Trips", "/b/Trips", "boom", 17, 2, {"previews", 640, 70, "png"}};
  failures["B"] = {"B", "b.jpg", "Trips", "/b/Trips", "gone", 18, 1, {}};
  RealFileSystem plain;
  ASSERT_TRUE(saveFailures(plain, dir.path(), failures));
  EXPECT_EQ(dir.read("failures.jsonl"),
            "{\"id\":\"A\",\"filename\":\"a.jpg\",\"album\":\"Trips\",\"path\":\"/b/Trips\",\"error\":\"boom\","
            "\"failed_at\":17,\"attempts\":2,\"mode\":\"previews\",\"preview_size\":640,\"preview_quality\":70,"
            "\"preview_format\":\"png\"}\n"
            "{\"id\":\"B\",\"filename\":\"b.jpg\",\"album\":\"Trips\",\"path\":\"/b/Trips\",\"error\":\"gone\","
            "\"failed_at\":18,\"attempts\":1}\n");
  EXPECT_EQ(loadFailures(dir.path()), failures);
}

TEST_F(RetryFailedTest, BackupAllDropsTheRecordsOfAssetsThatAreInTheBackup) {
  ASSERT_NO_FATAL_FAILURE(backUpWithP0Failing());
  // A record of a recorded asset, as a run killed between recording the
  // asset and clearing its record leaves it.
  recordFailure("P1", outDir() + "/Trips");
  ASSERT_EQ(loadFailures(outDir()).size(), 2u);

  broken = false;
  EXPECT_EQ(run(cmdBackupAll, {"--out", outDir(), "--json"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":1,\"failed\":0,\"total\":1,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_TRUE(loadFailures(outDir()).empty());
  EXPECT_EQ(dir.read("out/failures.jsonl"), "");
}

}  // namespace
}  // namespace keepframe
