#include "maintenance/report.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "backup_fixture.h"
#include "base/options.h"
#include "support/fakes/fake_bridge.h"
#include "support/tree_snapshot.h"
#include "support/config_file.h"

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;
using testing::treeSnapshot;

class ReportTest : public ::testing::Test {
 protected:
  BackupFixture backup;
};

// Reading commands write nothing: an empty backup stays empty, and a
// mistyped --out is an error, not a new empty backup.
TEST_F(ReportTest, EmptyDirectoryHasZeroCountsAndGainsNoFile) {
  auto report = runCommand(cmdReport, {"--out", backup.path()});
  EXPECT_EQ(report.code, 0);
  EXPECT_EQ(report.out, "entries\t0\nfailures\t0\n");
  EXPECT_FALSE(backup.dir.exists("downloads.jsonl"));

  auto status = runCommand(cmdStatus, {"--out", backup.path()});
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.out, "manifest\tjsonl\nentries\t0\nfailures\t0\n");
  EXPECT_TRUE(treeSnapshot(backup.path()).empty());

  for (auto command : {cmdReport, cmdStatus}) {
    auto typo = runCommand(command, {"--out", backup.dir / "typo"});
    EXPECT_EQ(typo.code, 1);
    EXPECT_EQ(typo.err, "error: no backup at " + (backup.dir / "typo") + ": no such file or directory\n");
    EXPECT_EQ(typo.out, "");
    EXPECT_FALSE(backup.dir.exists("typo"));
  }
}

TEST_F(ReportTest, ReportCountsLinesStatusCountsAssets) {
  backup.record({makeEntry("A1", "a.jpg", 1), makeEntry("A2", "b.jpg", 1)});
  backup.dir.write("failures.jsonl",
                   "{\"id\":\"F1\",\"error\":\"first\",\"attempts\":1}\n"
                   "\n"
                   "{\"ID\":\"F1\",\"Error\":\"again\",\"attempts\":2}\n"
                   "not json\n");
  auto report = runCommand(cmdReport, {"--out", backup.path()});
  EXPECT_EQ(report.out, "entries\t2\nfailures\t3\n");
  auto status = runCommand(cmdStatus, {"--out", backup.path()});
  EXPECT_EQ(status.out, "manifest\tjsonl\nentries\t2\nfailures\t1\n");
}

TEST_F(ReportTest, StatusJsonIsOneCompactObject) {
  backup.record({makeEntry("A1", "a.jpg", 1)});
  auto status = runCommand(cmdStatus, {"--json", "--manifest", "JSON", "--out", backup.path()});
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.out, "{\"manifest\":\"JSON\",\"entries\":1,\"failures\":0}\n");
}

TEST_F(ReportTest, StatusReadsTheOtherFormatWithoutConvertingIt) {
  backup.record({makeEntry("A1", "a.jpg", 1), makeEntry("A2", "b.jpg", 1)});
  const auto before = treeSnapshot(backup.path());
  auto status = runCommand(cmdStatus, {"--out", backup.path(), "--manifest", "DB"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "manifest\tDB\nentries\t2\nfailures\t0\n");
  EXPECT_EQ(treeSnapshot(backup.path()), before);
}

TEST_F(ReportTest, OptionsFromTheConfigurationFile) {
  backup.record({makeEntry("A1", "a.jpg", 1)});
  setenv("KEEPFRAME_CONFIG",
         backup.dir.write("config.toml", "out = " + backup.path() + "\njson = true\n").c_str(), 1);
  resetConfig();
  auto status = runCommand(cmdStatus, {});
  testing::useNoUserConfig();
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "{\"manifest\":\"jsonl\",\"entries\":1,\"failures\":0}\n");
}

struct UsageCase {
  std::string name;
  bool status;  // else report
  std::vector<std::string> args;
  std::string message;
};

class ReportUsageTest : public ReportTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ReportUsageTest, FailsWithOneMessageAndNoOutput) {
  backup.dir.write("blocked", "not a directory");
  std::vector<std::string> args = GetParam().args;
  for (auto& arg : args) {
    if (arg.starts_with("DIR")) arg.replace(0, 3, backup.path());
  }
  auto run = GetParam().status ? runCommand(cmdStatus, args) : runCommand(cmdReport, args);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  if (GetParam().message.empty()) {
    EXPECT_TRUE(run.err.starts_with("error: ") && run.err.ends_with("\n")) << run.err;
  } else {
    EXPECT_EQ(run.err, GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportUsageTest,
    ::testing::Values(
        UsageCase{"ReportNoOut", false, {}, "error: --out is required\n"},
        UsageCase{"StatusNoOut", true, {"--json"}, "error: --out is required\n"},
        UsageCase{"UnknownManifest", false, {"--out", "DIR", "--manifest", "xml"},
                  "error: unknown manifest format \"xml\" (use jsonl or sqlite)\n"},
        // A file stands where the backup directory should be.
        UsageCase{"UnloadableManifest", true, {"--out", "DIR/blocked"}, ""}),
    [](const auto& info) { return info.param.name; });

class DiffTest : public ReportTest {
 protected:
  void SetUp() override {
    bridge.addAlbum("AL1", "Trips",
                    {testing::makeAsset("A1", "IMG_1.HEIC"), testing::makeAsset("A2", "IMG_2.MOV"),
                     testing::makeAsset("A3", "IMG_3.HEIC")});
  }
  testing::FakeBridge bridge;
};

TEST_F(DiffTest, ListsEveryAssetTheManifestLacks) {
  backup.record({makeEntry("A2", "IMG_2.mov", 1)});
  auto run = runCommand(cmdDiff, {"--album-id", "Trips", "--out", backup.path()}, bridge);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "A1\tIMG_1.HEIC\nA3\tIMG_3.HEIC\n");
}

TEST_F(DiffTest, NothingMissingExitsZero) {
  backup.record({makeEntry("A1", "1.jpg", 1), makeEntry("A2", "2.mov", 1), makeEntry("A3", "3.jpg", 1)});
  auto run = runCommand(cmdDiff, {"--album-id", "AL1", "--out", backup.path()}, bridge);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(DiffTest, AccessRefusedIsExitThree) {
  bridge.accessError = Error{"photo library access denied"};
  auto run = runCommand(cmdDiff, {"--album-id", "AL1", "--out", backup.path()}, bridge);
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(backup.dir.exists("downloads.jsonl"));
}

TEST_F(DiffTest, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string lastErrLine;
  };
  for (const Case& c : {Case{{"--out", backup.path()}, "error: --album-id and --out are required\n"},
                        Case{{"--album-id", "AL1"}, "error: --album-id and --out are required\n"},
                        Case{{"--album-id", "AL1", "--out", backup.path(), "--manifest", "csv"},
                             "error: unknown manifest format \"csv\" (use jsonl or sqlite)\n"},
                        Case{{"--album-id", "Nope", "--out", backup.path()}, "error: album not found: Nope\n"}}) {
    auto run = runCommand(cmdDiff, c.args, bridge);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    ASSERT_GE(run.err.size(), c.lastErrLine.size());
    EXPECT_EQ(run.err.substr(run.err.size() - c.lastErrLine.size()), c.lastErrLine);
  }
}

}  // namespace
}  // namespace keepframe
