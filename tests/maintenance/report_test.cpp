/*
 * Drives the report, status and diff commands end to end through runCommand, checking exit code,
 * standard output and standard error, and that reading commands leave the backup tree unchanged.
 * ReportTest supplies a BackupFixture and a FakeBridge whose library access fails, which shows
 * that status works from the backup alone. DiffTest adds a bridge holding album Trips with three
 * assets. The exit codes checked here are: 0 for success or nothing missing, 1 for usage and load
 * errors, 2 when diff finds assets not backed up or an album it could not list, and 3 when library
 * access is refused.
 */
#include "maintenance/report.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "backup_fixture.h"
#include "base/options.h"
#include "support/fakes/fake_bridge.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;
using testing::treeSnapshot;

class ReportTest : public ::testing::Test {
 protected:
  // With accessError set, the library cannot be read through this bridge; status still succeeds,
  // and it leaves out the not_backed_up line.
  ReportTest() { noLibrary.accessError = Error{"photo library access denied"}; }

  BackupFixture backup;
  // status works on a backup alone, without a readable library.
  testing::FakeBridge noLibrary;
};

// Reading commands write nothing: an empty backup stays empty, and a
// mistyped --out is an error, not a new empty backup.
TEST_F(ReportTest, EmptyDirectoryHasZeroCountsAndGainsNoFile) {
  auto report = runCommand(cmdReport, {"--out", backup.path()});
  EXPECT_EQ(report.code, 0);
  // Report prints tab-separated key and count lines; status adds the manifest format as its first
  // line.
  EXPECT_EQ(report.out, "entries\t0\nfailures\t0\n");
  EXPECT_FALSE(backup.dir.exists("downloads.jsonl"));

  auto status = runCommand(cmdStatus, {"--out", backup.path()}, noLibrary);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.out, "manifest\tjsonl\nentries\t0\nfailures\t0\n");
  EXPECT_TRUE(treeSnapshot(backup.path()).empty());

  // Runs both commands against a directory that does not exist: each must exit 1 with the same
  // message and must not create it.
  for (bool status : {false, true}) {
    const std::vector<std::string> args = {"--out", backup.dir / "typo"};
    auto typo = status ? runCommand(cmdStatus, args, noLibrary) : runCommand(cmdReport, args);
    EXPECT_EQ(typo.code, 1);
    EXPECT_EQ(typo.err, "error: no backup at " + (backup.dir / "typo") + ": no such file or directory\n");
    EXPECT_EQ(typo.out, "");
    EXPECT_FALSE(backup.dir.exists("typo"));
  }
}

TEST_F(ReportTest, ReportCountsLinesStatusCountsAssets) {
  backup.record({makeEntry("A1", "a.jpg", 1), makeEntry("A2", "b.jpg", 1)});
  // Four lines: a well-formed failure, a blank line, the same id with differently cased keys, and
  // text that is not JSON. Report counts the three non-blank lines whatever they hold, while
  // status arrives at 1 from the same file.
  backup.dir.write("failures.jsonl",
                   "{\"id\":\"F1\",\"error\":\"first\",\"attempts\":1}\n"
                   "\n"
                   "{\"ID\":\"F1\",\"Error\":\"again\",\"attempts\":2}\n"
                   "not json\n");
  auto report = runCommand(cmdReport, {"--out", backup.path()});
  EXPECT_EQ(report.out, "entries\t2\nfailures\t3\n");
  auto status = runCommand(cmdStatus, {"--out", backup.path()}, noLibrary);
  EXPECT_EQ(status.out, "manifest\tjsonl\nentries\t2\nfailures\t1\n");
}

TEST_F(ReportTest, StatusJsonIsOneCompactObject) {
  backup.record({makeEntry("A1", "a.jpg", 1)});
  // The format name is echoed as given, "JSON", while the entry is still found, so the name is
  // matched without regard to case.
  auto status = runCommand(cmdStatus, {"--json", "--manifest", "JSON", "--out", backup.path()}, noLibrary);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.out, "{\"manifest\":\"JSON\",\"entries\":1,\"failures\":0}\n");
}

TEST_F(ReportTest, StatusReadsTheOtherFormatWithoutConvertingIt) {
  backup.record({makeEntry("A1", "a.jpg", 1), makeEntry("A2", "b.jpg", 1)});
  const auto before = treeSnapshot(backup.path());
  // --manifest DB names the other format; the counts still come out as recorded, and the unchanged
  // snapshot shows that no database file was made.
  auto status = runCommand(cmdStatus, {"--out", backup.path(), "--manifest", "DB"}, noLibrary);
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "manifest\tDB\nentries\t2\nfailures\t0\n");
  EXPECT_EQ(treeSnapshot(backup.path()), before);
}

TEST_F(ReportTest, OptionsFromTheConfigurationFile) {
  backup.record({makeEntry("A1", "a.jpg", 1)});
  // Points KEEPFRAME_CONFIG at a file giving out and json, and resetConfig makes the next command
  // read it; no command-line options are passed at all.
  setenv("KEEPFRAME_CONFIG",
         backup.dir.write("config.toml", "out = " + backup.path() + "\njson = true\n").c_str(), 1);
  resetConfig();
  auto status = runCommand(cmdStatus, {}, noLibrary);
  // Pointed at a path that does not exist and reset again before any check, so the tests that
  // follow see no configuration file from this one.
  setenv("KEEPFRAME_CONFIG", "/nonexistent/keepframe-test.toml", 1);
  resetConfig();
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "{\"manifest\":\"jsonl\",\"entries\":1,\"failures\":0}\n");
}

struct UsageCase {
  std::string name;
  bool status;  // else report
  std::vector<std::string> args;
  std::string message;
};

// Reuses ReportTest's backup and access-denied bridge and takes one UsageCase per run.
class ReportUsageTest : public ReportTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ReportUsageTest, FailsWithOneMessageAndNoOutput) {
  // A regular file named blocked gives UnloadableManifest a path where no backup directory can be.
  backup.dir.write("blocked", "not a directory");
  std::vector<std::string> args = GetParam().args;
  for (auto& arg : args) {
    // A leading DIR becomes the fixture's root, for example DIR/blocked becomes the root followed
    // by /blocked, since the case table exists before any fixture does.
    if (arg.starts_with("DIR")) arg.replace(0, 3, backup.path());
  }
  auto run = GetParam().status ? runCommand(cmdStatus, args, noLibrary) : runCommand(cmdReport, args);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  // An empty expected message checks only the shape: a single text starting with "error: " and
  // ending in a newline, with the loader's own wording left open.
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
    // The fake library holds one album, AL1 titled Trips, with three assets; tests below may add
    // more albums.
    bridge.addAlbum("AL1", "Trips",
                    {testing::makeAsset("A1", "IMG_1.HEIC"), testing::makeAsset("A2", "IMG_2.MOV"),
                     testing::makeAsset("A3", "IMG_3.HEIC")});
  }
  testing::FakeBridge bridge;
};

TEST_F(DiffTest, ListsEveryAssetTheManifestLacks) {
  backup.record({makeEntry("A2", "IMG_2.mov", 1)});
  // --album-id accepts the title Trips here and the identifier AL1 in the next test; A2's entry
  // has a lower-case extension and another path, yet counts as backed up, so matching goes by
  // asset identifier.
  auto run = runCommand(cmdDiff, {"--album-id", "Trips", "--out", backup.path()}, bridge);
  EXPECT_EQ(run.code, 2);
  // With one album the text lines carry only id and filename; whole-library lines add the album
  // title and a new or changed state.
  EXPECT_EQ(run.out, "A1\tIMG_1.HEIC\nA3\tIMG_3.HEIC\n");
}

TEST_F(DiffTest, NothingMissingExitsZero) {
  backup.record({makeEntry("A1", "1.jpg", 1), makeEntry("A2", "2.mov", 1), makeEntry("A3", "3.jpg", 1)});
  auto run = runCommand(cmdDiff, {"--album-id", "AL1", "--out", backup.path()}, bridge);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

// Without --album-id: every album, each asset once, those changed since
// their backup too; exit 2 while anything is missing.
TEST_F(DiffTest, WholeLibraryListsWhatIsNotBackedUp) {
  Asset replaced = testing::makeAsset("B1", "IMG_9.HEIC");
  // Later than older's SourceMtime of 1700000000, so B1 counts as changed; the second half records
  // 1719828000, equal to this time, and B1 then counts as backed up.
  replaced.ModificationDate = "2024-07-01T10:00:00Z";  // 1719828000
  bridge.addAlbum("AL2", "Home",
                  {testing::makeAsset("A1", "IMG_1.HEIC"), replaced, testing::makeAsset("B2", "IMG_8.HEIC")});
  manifest::Entry older = makeEntry("B1", "Home/IMG_9.HEIC", 1);
  older.SourceMtime = 1700000000;
  backup.record({makeEntry("A2", "Trips/IMG_2.MOV", 1), older, makeEntry("B2", "Home/IMG_8.HEIC", 1)});
  const auto before = treeSnapshot(backup.path());

  auto text = runCommand(cmdDiff, {"--out", backup.path()}, bridge);
  EXPECT_EQ(text.code, 2) << text.err;
  // A1 sits in both albums but is listed once, under Trips: 5 distinct assets (A1, A2, A3, B1,
  // B2), of which 3 are missing.
  EXPECT_EQ(text.out, "A1\tTrips\tIMG_1.HEIC\tnew\nA3\tTrips\tIMG_3.HEIC\tnew\nB1\tHome\tIMG_9.HEIC\tchanged\n");
  EXPECT_NE(text.err.find("3 of 5 assets not backed up (2 new, 1 changed since their backup)\n"), std::string::npos)
      << text.err;
  auto json = runCommand(cmdDiff, {"--out", backup.path(), "--json"}, bridge);
  EXPECT_EQ(json.code, 2) << json.err;
  EXPECT_EQ(json.out,
            "{\"missing\":[{\"id\":\"A1\",\"album\":\"Trips\",\"filename\":\"IMG_1.HEIC\",\"state\":\"new\"},"
            "{\"id\":\"A3\",\"album\":\"Trips\",\"filename\":\"IMG_3.HEIC\",\"state\":\"new\"},"
            "{\"id\":\"B1\",\"album\":\"Home\",\"filename\":\"IMG_9.HEIC\",\"state\":\"changed\"}],"
            "\"unlisted_albums\":[]}\n");
  EXPECT_EQ(treeSnapshot(backup.path()), before);

  manifest::Entry current = makeEntry("B1", "Home/IMG_9.HEIC", 1);
  current.SourceMtime = 1719828000;
  // Records the three remaining assets, with B1's time now matching the library, so nothing is
  // missing and the exit is 0.
  backup.record({makeEntry("A1", "Trips/IMG_1.HEIC", 1), makeEntry("A3", "Trips/IMG_3.HEIC", 1), current});
  auto whole = runCommand(cmdDiff, {"--out", backup.path()}, bridge);
  EXPECT_EQ(whole.code, 0) << whole.err;
  EXPECT_EQ(whole.out, "");
  EXPECT_NE(whole.err.find("0 of 5 assets not backed up"), std::string::npos) << whole.err;
}

// An album that cannot be listed may hold what is missing: not a clean bill.
TEST_F(DiffTest, WholeLibraryWithAnUnlistedAlbumExitsTwo) {
  bridge.addAlbum("AL2", "Locked", {});
  // The album exists but its assets cannot be listed.
  bridge.assetErrors["AL2"] = Error{"permission denied"};
  backup.record({makeEntry("A1", "1.jpg", 1), makeEntry("A2", "2.mov", 1), makeEntry("A3", "3.jpg", 1)});
  auto run = runCommand(cmdDiff, {"--out", backup.path(), "--json"}, bridge);
  EXPECT_EQ(run.code, 2);
  // Every listed asset is backed up, yet the exit is 2 because Locked went unlisted; it appears in
  // JSON as "title: error" and as a warning on stderr.
  EXPECT_EQ(run.out, "{\"missing\":[],\"unlisted_albums\":[\"Locked: permission denied\"]}\n");
  EXPECT_NE(run.err.find("warning: album Locked: permission denied\n"), std::string::npos) << run.err;
}

TEST_F(DiffTest, AlbumJsonListsTheMissingAssets) {
  backup.record({makeEntry("A2", "IMG_2.mov", 1)});
  // With --album-id the JSON entries carry no album field, unlike the whole-library form.
  auto run = runCommand(cmdDiff, {"--album-id", "Trips", "--out", backup.path(), "--json"}, bridge);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out,
            "{\"missing\":[{\"id\":\"A1\",\"filename\":\"IMG_1.HEIC\",\"state\":\"new\"},"
            "{\"id\":\"A3\",\"filename\":\"IMG_3.HEIC\",\"state\":\"new\"}],\"unlisted_albums\":[]}\n");
}

// With the library readable, status also says how much of it the backup
// lacks; without it, the line is left out rather than guessed.
TEST_F(DiffTest, StatusCountsWhatIsNotBackedUp) {
  backup.record({makeEntry("A2", "IMG_2.mov", 1)});
  auto text = runCommand(cmdStatus, {"--out", backup.path()}, bridge);
  EXPECT_EQ(text.code, 0) << text.err;
  // not_backed_up comes from the library: A1 and A3 are missing from Trips.
  EXPECT_EQ(text.out, "manifest\tjsonl\nentries\t1\nfailures\t0\nnot_backed_up\t2\n");
  auto json = runCommand(cmdStatus, {"--out", backup.path(), "--json"}, bridge);
  EXPECT_EQ(json.out, "{\"manifest\":\"jsonl\",\"entries\":1,\"failures\":0,\"not_backed_up\":2}\n");
  // Once AL1 cannot be listed the count would be incomplete, so the field is dropped rather than
  // printed low.
  bridge.assetErrors["AL1"] = Error{"permission denied"};
  auto unlisted = runCommand(cmdStatus, {"--out", backup.path(), "--json"}, bridge);
  EXPECT_EQ(unlisted.out, "{\"manifest\":\"jsonl\",\"entries\":1,\"failures\":0}\n");
}

TEST_F(DiffTest, AccessRefusedIsExitThree) {
  bridge.accessError = Error{"photo library access denied"};
  auto run = runCommand(cmdDiff, {"--album-id", "AL1", "--out", backup.path()}, bridge);
  // Refused access exits 3 and creates no downloads.jsonl in the backup.
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(backup.dir.exists("downloads.jsonl"));
}

TEST_F(DiffTest, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string lastErrLine;
  };
  // Only the tail of stderr is compared, since other lines may come before the error; ASSERT_GE
  // keeps substr from being called with a length beyond the text. "Nope" matches neither the title
  // nor the id of any album.
  for (const Case& c : {Case{{"--album-id", "AL1"}, "error: --out is required\n"},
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
