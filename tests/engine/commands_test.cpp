// export, backup-all, failures and retry-failed, run in-process against the
// fake bridge.
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/backup_lock.h"
#include "base/fs.h"
#include "base/paths.h"
#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "engine/failure_commands.h"
#include "engine/failures.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;

// Each test gets its own scratch directory and fake bridge. The commands write their text to out
// and err, which runCommand empties before every run so that each check sees only that run's
// output.
class CommandTest : public ::testing::Test {
 protected:
  // Takes args by value, so callers can pass brace lists. It returns the command's exit code: the
  // tests expect 0 for success, 1 for a refusal or for a run whose exports all failed, and 2 for a
  // partial failure.
  int runCommand(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&),
                 std::vector<std::string> args) {
    out.str("");
    err.str("");
    return command(args, out, err, bridge);
  }

  // Ids are prefix+i and filenames prefix_i.JPG. Creation dates are the first of a month cycling 1
  // to 9: i=0 gives 2024-01-01, i=1 gives 2024-02-01, and i=9 wraps to 2024-01-01. The i % 9 keeps
  // the single digit after "2024-0".
  std::vector<Asset> assets(const std::string& prefix, int count) {
    std::vector<Asset> list;
    for (int i = 0; i < count; ++i) {
      Asset a = makeAsset(prefix + std::to_string(i), prefix + "_" + std::to_string(i) + ".JPG");
      a.CreationDate = "2024-0" + std::to_string(1 + i % 9) + "-01T10:00:00Z";
      list.push_back(a);
    }
    return list;
  }

  std::string outDir() const { return dir / "out"; }

  testing::ScratchDir dir;
  FakeBridge bridge;
  std::ostringstream out, err;
};

// Each refusal here comes from the arguments alone: requestAccessCalls stays 0. --sort is matched
// by case, so "Newest" is refused.
TEST_F(CommandTest, ExportChecksArgumentsBeforeAccess) {
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips"}), 1);
  EXPECT_EQ(err.str(), "error: --out is required\n");
  EXPECT_EQ(runCommand(cmdExport, {"--out", outDir()}), 1);
  EXPECT_EQ(err.str(), "error: --album-id is required\n");
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "T", "--out", "o", "--sidecar", "xmp", "--metadata-only",
                                   "--no-manifest"}),
            1);
  EXPECT_EQ(err.str(), "error: --metadata-only requires a manifest\n");
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "T", "--out", "o", "--sort", "Newest"}), 1);
  EXPECT_EQ(err.str(), "error: --sort must be newest or oldest, got \"Newest\"\n");
  EXPECT_EQ(bridge.requestAccessCalls(), 0);
}

// These errors come after access is requested, so other output may precede them and the checks
// search err instead of comparing it whole.
TEST_F(CommandTest, ExportValidatesNumbersAfterAccess) {
  bridge.addAlbum("A1", "Trips", assets("P", 1));
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--concurrency", "0"}), 1);
  EXPECT_NE(err.str().find("error: --concurrency must be a positive integer, got \"0\"\n"), std::string::npos);
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--quality", "101"}), 1);
  EXPECT_NE(err.str().find("error: --quality must be 1-100, got \"101\"\n"), std::string::npos);
  // Originals read neither size nor quality.
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--originals", "--size", "abc"}), 0);
  EXPECT_EQ(bridge.exportCalls().at(0).original, true);
}

TEST_F(CommandTest, ExportDryRunWritesNothing) {
  bridge.addAlbum("A1", "Trips", assets("P", 3));
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--dry-run"}), 0);
  // Without --json, the dry run lists each asset as id<TAB>filename on out, and its summary goes
  // to err.
  EXPECT_EQ(out.str(), "P0\tP_0.JPG\nP1\tP_1.JPG\nP2\tP_2.JPG\n");
  EXPECT_NE(err.str().find("dry-run: 3 assets would be exported to " + outDir() +
                           " (3 new, 0 changed since their backup)\n"),
            std::string::npos)
      << err.str();
  // --json: the one document, without the lines.
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--dry-run", "--json"}), 0);
  // Every asset here is new because the backup does not exist yet. The out directory is never
  // created by either dry run.
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":3,\"new\":3,\"changed\":0,\"backed_up\":0,\"before_since\":0,"
            "\"videos_not_included\":0,\"sounds_not_included\":0,\"excluded_albums\":[],\"unlisted_albums\":[],"
            "\"assets\":[{\"id\":\"P0\",\"filename\":\"P_0.JPG\",\"state\":\"new\"},"
            "{\"id\":\"P1\",\"filename\":\"P_1.JPG\",\"state\":\"new\"},"
            "{\"id\":\"P2\",\"filename\":\"P_2.JPG\",\"state\":\"new\"}]}\n");
  EXPECT_FALSE(dir.exists("out"));
}

TEST_F(CommandTest, ExportPartialFailureExitsTwo) {
  bridge.addAlbum("A1", "Trips", assets("P", 10));
  // P4 alone fails, so nine of ten are exported: exit 2, with the manifest still written.
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "P4") return Error{"render failed"};
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "A1", "--out", outDir(), "--json"}), 2);
  EXPECT_EQ(out.str(),
            "{\"exported\":9,\"failed\":1,\"total\":10,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_NE(err.str().find("\nexported 9 photos to " + outDir() + " (1 failed)\n"), std::string::npos);
  EXPECT_TRUE(dir.exists("out/downloads.jsonl"));
}

TEST_F(CommandTest, ExportAllFailedExitsOneAfterTheSummary) {
  bridge.addAlbum("A1", "Trips", assets("P", 2));
  bridge.onExport = [](const ExportCall&) -> Result<ExportResult> { return Error{"nope"}; };
  // With every export failing the exit code is 1, but the JSON summary is still printed before the
  // error line.
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "A1", "--out", outDir(), "--json"}), 1);
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":2,\"total\":2,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_NE(err.str().find("\nerror: all exports failed\n"), std::string::npos);
}

TEST_F(CommandTest, ExportOfAnEmptySelectionSucceeds) {
  std::vector<Asset> videos = assets("V", 2);
  // Default --media leaves videos out, so the selection is empty, and the run still exits 0.
  for (Asset& v : videos) v.MediaType = "video";
  bridge.addAlbum("A1", "Clips", videos);
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Clips", "--out", outDir()}), 0);
  EXPECT_NE(err.str().find("exporting 0 assets (previews) to "), std::string::npos);
  EXPECT_NE(err.str().find("\nexported 0 photos to "), std::string::npos);
}

TEST_F(CommandTest, BackupAllMirrorsTheTreeAndResumes) {
  bridge.assetsByAlbum["A1"] = assets("T", 3);
  bridge.assetsByAlbum["A2"] = assets("U", 2);
  bridge.assetsByAlbum["A3"] = assets("S", 1);
  // Two albums named Trips under folder Family get their ids appended to keep their directories
  // apart, while the top-level Solo album needs no id.
  bridge.tree = {{"F1", "Family", "folder", {{"A1", "Trips", "album", {}}, {"A2", "Trips", "album", {}}}},
                 {"A3", "Solo", "album", {}}};
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--json", "--concurrency", "2"}), 0);
  EXPECT_EQ(out.str(),
            "{\"exported\":6,\"failed\":0,\"total\":6,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_TRUE(dir.exists("out/Family/Trips (A1)/T_0.jpg"));
  EXPECT_TRUE(dir.exists("out/Family/Trips (A2)/U_1.jpg"));
  EXPECT_TRUE(dir.exists("out/Solo/S_0.jpg"));
  EXPECT_NE(err.str().find("found 3 albums, building index...\n"), std::string::npos);
  EXPECT_NE(err.str().find("\nexported 6 preview files across 3 albums to " + outDir() + "\n"), std::string::npos);

  const size_t firstCalls = bridge.exportCalls().size();
  // The rerun finds all six files already backed up: total counts only what was indexed for
  // export, and the bridge receives no new export call.
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--json"}), 0);
  EXPECT_EQ(out.str(),
            "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_NE(err.str().find("  indexed 0 files (6 skipped), exporting to "), std::string::npos);
  EXPECT_EQ(bridge.exportCalls().size(), firstCalls);
}

// The library is listed without the run's own destination, and the
// directories it left out because they hold a backup are counted: a line
// after the summary, and a key of the JSON summary only when there are any
// (the run above has none).
TEST_F(CommandTest, BackupAllCountsTheBackupsTheLibraryLeftOut) {
  bridge.assetsByAlbum["A1"] = assets("T", 1);
  bridge.tree = {{"A1", "Trips", "album", {}}};
  // The fake reports two backup directories it left out of the listing: backups_skipped is 2.
  bridge.skippedBackups = {"/library/Old backup", "/library/Trips/Copy"};
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--json"}), 0);
  EXPECT_EQ(out.str(),
            "{\"exported\":1,\"failed\":0,\"total\":1,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0,\"backups_skipped\":2}\n");
  EXPECT_NE(err.str().find("\n  2 directories of the library holding a backup skipped, not backed up\n"),
            std::string::npos)
      << err.str();
  // The run hands its own --out to the tree listing as the one backup directory to leave out.
  EXPECT_EQ(bridge.treeBackupDirs(), std::vector<std::string>{outDir()});
}

// A run says once what kind of copy it made and what its --media choice
// left out, in words and in its JSON summary.
TEST_F(CommandTest, RunSummariesSayWhatTheBackupHolds) {
  std::vector<Asset> album = assets("P", 2);
  // Adds M2 and M3 as videos and M4 as audio; each id takes the album's size at the time of its
  // push.
  for (const char* type : {"video", "video", "audio"}) {
    const std::string id = "M" + std::to_string(album.size());
    album.push_back(makeAsset(id, id + ".mov"));
    album.back().MediaType = type;
  }
  bridge.addAlbum("A1", "Trips", album);
  struct Case {
    const char* name;
    int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);
    std::vector<std::string> args;
    const char* lines;  // below the summary line
    const char* json;
  };
  // Default media leaves out both videos and the sound. --media videos reports only the sound.
  // --media all with --originals leaves nothing out and prints no lines below the summary.
  const Case cases[] = {
      {"backup-all previews",
       cmdBackupAll,
       {"--size", "640"},
       "  previews at 640 px (not originals)\n  2 videos not included (--media all to include them)\n"
       "  1 sound not included (--media all to include them)\n",
       "{\"exported\":2,\"failed\":0,\"total\":2,\"remaining\":0,\"interrupted\":false,"
       "\"videos_not_included\":2,\"sounds_not_included\":1}\n"},
      {"export videos",
       cmdExport,
       {"--album-id", "Trips", "--media", "videos"},
       "  previews at 1024 px (not originals)\n  1 sound not included (--media all to include them)\n",
       "{\"exported\":2,\"failed\":0,\"total\":2,\"remaining\":0,\"interrupted\":false,"
       "\"videos_not_included\":0,\"sounds_not_included\":1}\n"},
      {"export originals of all",
       cmdExport,
       {"--album-id", "Trips", "--originals", "--media", "all"},
       "",
       "{\"exported\":5,\"failed\":0,\"total\":5,\"remaining\":0,\"interrupted\":false,"
       "\"videos_not_included\":0,\"sounds_not_included\":0}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Each case writes to its own directory, named after the case, so no case sees the backup of
    // another.
    args.insert(args.end(), {"--out", dir / c.name, "--json"});
    EXPECT_EQ(runCommand(c.command, args), 0) << err.str();
    EXPECT_EQ(out.str(), c.json);
    const std::string text = err.str();
    // The text after the line that starts with "exported" must equal the case's lines exactly, so
    // an extra or missing line fails.
    const size_t summary = text.find("\nexported ");
    ASSERT_NE(summary, std::string::npos) << text;
    const size_t next = text.find('\n', summary + 1);
    EXPECT_EQ(text.substr(next + 1), c.lines) << text;
  }
}

TEST_F(CommandTest, BackupAllExcludesAlbumsAndReportsListingFailures) {
  bridge.addAlbum("A1", "Temp", assets("T", 1));
  bridge.addAlbum("A2", "Temporary", assets("U", 1));
  bridge.addAlbum("A3", "Keep", assets("K", 1));
  bridge.addAlbum("A4", "Broken", {});
  bridge.assetErrors["A4"] = Error{"album not found"};
  // "Temp*" excludes both Temp and Temporary, and Broken cannot be listed. The dry run of
  // backup-all still exits 0 and lists Keep's one asset as id, album and filename.
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--exclude-album", "Temp*", "--dry-run"}), 0);
  EXPECT_EQ(out.str(), "K0\tKeep\tK_0.JPG\n");
}

// The second run has nothing left to export, which is not "all exports
// failed": the album is what failed.
TEST_F(CommandTest, BackupAllWithAnAlbumThatCannotBeListedExitsTwo) {
  bridge.addAlbum("A1", "Trips", assets("T", 2));
  bridge.addAlbum("A2", "Locked", {});
  bridge.assetErrors["A2"] = Error{"cannot read directory Locked: permission denied"};
  // Both runs exit 2. On the rerun Trips is already backed up, yet the unlistable album, not "all
  // exports failed", decides the code, and no error line appears.
  for (const char* run : {"first", "rerun"}) {
    EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir()}), 2) << run;
    EXPECT_NE(err.str().find("  ⚠ album Locked: cannot read directory Locked: permission denied\n"),
              std::string::npos)
        << run << "\n" << err.str();
    EXPECT_NE(err.str().find(" across 2 albums to " + outDir() + " (1 album could not be listed)\n"),
              std::string::npos)
        << run << "\n" << err.str();
    EXPECT_EQ(err.str().find("error:"), std::string::npos) << run << "\n" << err.str();
  }
  EXPECT_TRUE(dir.exists("out/Trips/T_1.jpg"));
}

TEST_F(CommandTest, BackupAllWithEveryExportFailingExitsOne) {
  bridge.addAlbum("A1", "Trips", assets("T", 2));
  bridge.onExport = [](const ExportCall&) -> Result<ExportResult> { return Error{"nope"}; };
  // Two failures out of two: exit 1, with the failure count and the error line.
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir()}), 1);
  EXPECT_NE(err.str().find(" (2 failed)\n"), std::string::npos);
  EXPECT_NE(err.str().find("\nerror: all exports failed\n"), std::string::npos);
}

// Files placed outside --out would be recorded by bare name and called
// missing by verify: such a template is refused before anything happens.
TEST_F(CommandTest, DateTemplateThatLeavesTheBackupIsRefusedBeforeAnyExport) {
  bridge.addAlbum("A1", "Trips", assets("T", 2));
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);
  // backup-all gets --album-id too. The template is refused before access, any export or any
  // directory is made, either inside or beside --out.
  for (auto [name, command] : {std::pair<const char*, Command>{"export", cmdExport}, {"backup-all", cmdBackupAll}}) {
    EXPECT_EQ(runCommand(command, {"--album-id", "A1", "--out", outDir(), "--date-template", "../YYYY"}), 1) << name;
    EXPECT_EQ(err.str(), "error: --date-template must name folders inside --out, got \"../YYYY\"\n") << name;
  }
  EXPECT_EQ(bridge.requestAccessCalls(), 0);
  EXPECT_TRUE(bridge.exportCalls().empty());
  EXPECT_FALSE(dir.exists("out"));
  EXPECT_FALSE(dir.exists("2024"));
}

// A photo replaced under the same name keeps its identifier: what tells it
// apart is its size and modification time, recorded with its entry. The
// rerun exports it again, replaces its file and entry, and says so; the
// other assets stay as they were.
TEST_F(CommandTest, BackupAllExportsAgainAnAssetWhoseSourceChanged) {
  std::vector<Asset> photos = assets("T", 2);
  for (Asset& photo : photos) {
    // One resource of 1000 bytes and a fixed modification time: the two values recorded with each
    // entry.
    photo.Resources = {{"photo", photo.Filename, "public.jpeg", true, 1000}};
    photo.ModificationDate = "2024-07-01T10:00:00Z";
  }
  // Each run names its files apart, as previews named by their place in
  // the run are.
  int runNumber = 0;
  // Names carry the run number, so a re-export writes a new file, and the test can see that the
  // old file and sidecar were removed.
  bridge.onExport = [&runNumber](const ExportCall& call) -> Result<ExportResult> {
    const std::string name = std::to_string(runNumber) + "_" + call.assetID + ".jpg";
    const std::string content = "run " + std::to_string(runNumber) + " of " + call.assetID;
    if (auto written = fs::writeFile(paths::join({call.outputDir, name}), content, 0644); !written) {
      return written.error();
    }
    return ExportResult{name, static_cast<int64_t>(content.size()), "local", false, ""};
  };
  // The same scenario for each manifest format, each in its own directory, with the listing reset
  // at the start.
  for (const std::string manifest : {"jsonl", "sqlite"}) {
    const std::string base = "out-" + manifest;
    const std::string out = dir / base;
    const std::vector<std::string> args = {"--out", out, "--manifest", manifest, "--sidecar", "xmp"};
    bridge.assetsByAlbum["A1"] = photos;
    bridge.tree = {{"A1", "Trips", "album", {}}};
    runNumber = 1;
    ASSERT_EQ(runCommand(cmdBackupAll, args), 0) << err.str();

    // T0 replaced under the same name: other bytes, a later time.
    bridge.assetsByAlbum["A1"][0].Resources[0].Size = 2000;
    bridge.assetsByAlbum["A1"][0].ModificationDate = "2024-08-01T10:00:00Z";
    runNumber = 2;
    std::vector<std::string> verified = args;
    verified.push_back("--verify");
    // The --verify run reports T0 as changed since its backup and T1 as skipped, and exports only
    // T0.
    ASSERT_EQ(runCommand(cmdBackupAll, verified), 0) << err.str() << this->out.str();
    EXPECT_NE(err.str().find("  indexed 1 files (1 skipped, 1 changed since their backup), exporting to "),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("\nexported 1 preview files across 1 albums to " + out + " (updated 1)\n"),
              std::string::npos)
        << err.str();
    // The new file and sidecar in place of the old ones; T1 untouched.
    EXPECT_EQ(dir.read(base + "/Trips/2_T0.jpg"), "run 2 of T0") << manifest;
    EXPECT_TRUE(dir.exists(base + "/Trips/2_T0.xmp")) << manifest;
    EXPECT_FALSE(dir.exists(base + "/Trips/1_T0.jpg")) << manifest;
    EXPECT_FALSE(dir.exists(base + "/Trips/1_T0.xmp")) << manifest;
    EXPECT_EQ(dir.read(base + "/Trips/1_T1.jpg"), "run 1 of T1") << manifest;
    EXPECT_TRUE(dir.exists(base + "/Trips/1_T1.xmp")) << manifest;

    // Recorded with its new source, it is not exported a third time.
    runNumber = 3;
    // The rerun without --verify finds both entries up to date, T0 now recorded with its new size
    // and time.
    ASSERT_EQ(runCommand(cmdBackupAll, args), 0) << err.str();
    EXPECT_NE(err.str().find("  indexed 0 files (2 skipped), exporting to "), std::string::npos) << err.str();
  }
}

// Files the backup lost or that changed under it are exported again from
// the library, once each, in the album directory their entry names; what
// is intact is left alone. Without --deep only what a stat can tell.
TEST_F(CommandTest, BackupAllRepairsDamagedFilesInTheirRecordedPlace) {
  int runNumber = 0;
  // Names stay id.jpg, so a repair overwrites the file in place, and the content shows which run
  // wrote it.
  bridge.onExport = [&runNumber](const ExportCall& call) -> Result<ExportResult> {
    const std::string name = call.assetID + ".jpg";
    const std::string content = "run " + std::to_string(runNumber) + " of " + call.assetID;
    if (auto written = fs::writeFile(paths::join({call.outputDir, name}), content, 0644); !written) {
      return written.error();
    }
    return ExportResult{name, static_cast<int64_t>(content.size()), "local", false, ""};
  };
  for (const std::string manifest : {"jsonl", "sqlite"}) {
    SCOPED_TRACE(manifest);
    const std::string base = "out-" + manifest;
    // One worker, so results are recorded in list order.
    const std::vector<std::string> args = {"--out", dir / base, "--manifest", manifest, "--checksum", "sha256",
                                           "--json", "--concurrency", "1"};
    // T1 is in both albums; the manifest keeps its copy in Best, the album
    // listed last.
    bridge.assetsByAlbum["A1"] = assets("T", 4);
    // A2 lists T1 again, so the first run exports five files: four in Trips and one in Best.
    bridge.assetsByAlbum["A2"] = {bridge.assetsByAlbum["A1"][1]};
    bridge.tree = {{"A1", "Trips", "album", {}}, {"A2", "Best", "album", {}}};
    runNumber = 1;
    ASSERT_EQ(runCommand(cmdBackupAll, args), 0) << err.str();
    ASSERT_EQ(out.str(), "{\"exported\":5,\"failed\":0,\"total\":5,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0}\n");

    // Four kinds of damage: T0 removed, T1's recorded copy in Best removed, T2 rewritten at
    // another size ("run 1" is 5 bytes against 11), and T3 rewritten at the same 11 bytes with
    // other content.
    ASSERT_TRUE(fs::removeFile(dir / (base + "/Trips/T0.jpg")));
    ASSERT_TRUE(fs::removeFile(dir / (base + "/Best/T1.jpg")));
    ASSERT_TRUE(fs::writeFile(dir / (base + "/Trips/T2.jpg"), "run 1", 0644));
    ASSERT_TRUE(fs::writeFile(dir / (base + "/Trips/T3.jpg"), "RUN 1 OF T3", 0644));  // same size
    const size_t before = bridge.exportCalls().size();
    runNumber = 2;
    // A stat sees the first three: three exports, all counted as repaired. Trips/T1, not the
    // recorded copy, keeps its first-run content, and T3 is left unchanged.
    ASSERT_EQ(runCommand(cmdBackupAll, args), 0) << err.str();
    EXPECT_EQ(out.str(), "{\"exported\":3,\"failed\":0,\"total\":3,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0,\"repaired\":3}\n");
    EXPECT_EQ(bridge.exportCalls().size(), before + 3);
    EXPECT_NE(err.str().find("  indexed 3 files (2 skipped, 3 damaged in the backup), exporting to "),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find(" (repaired 3)\n"), std::string::npos) << err.str();
    EXPECT_EQ(dir.read(base + "/Trips/T0.jpg"), "run 2 of T0");
    EXPECT_EQ(dir.read(base + "/Best/T1.jpg"), "run 2 of T1");
    EXPECT_EQ(dir.read(base + "/Trips/T1.jpg"), "run 1 of T1");
    EXPECT_EQ(dir.read(base + "/Trips/T2.jpg"), "run 2 of T2");
    EXPECT_EQ(dir.read(base + "/Trips/T3.jpg"), "RUN 1 OF T3");

    // What a stat cannot see, --deep finds by its checksum.
    runNumber = 3;
    // A plain rerun still finds nothing. --deep compares the sha256 checksums and re-exports T3
    // only, and a second --deep run has nothing left.
    ASSERT_EQ(runCommand(cmdBackupAll, args), 0) << err.str();
    EXPECT_EQ(out.str(), "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0}\n");
    std::vector<std::string> deep = args;
    deep.push_back("--deep");
    ASSERT_EQ(runCommand(cmdBackupAll, deep), 0) << err.str();
    EXPECT_EQ(out.str(), "{\"exported\":1,\"failed\":0,\"total\":1,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0,\"repaired\":1}\n");
    EXPECT_EQ(dir.read(base + "/Trips/T3.jpg"), "run 3 of T3");
    ASSERT_EQ(runCommand(cmdBackupAll, deep), 0) << err.str();
    EXPECT_EQ(out.str(), "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0}\n");
  }
}

// A damaged asset created before --since is skipped like any other: the
// indexed line counts it skipped and neither damaged nor changed, whether
// the albums stream or the whole list is sorted first.
TEST_F(CommandTest, BackupAllSinceSkipsADamagedAssetCreatedBefore) {
  for (const char* sort : {"oldest", "newest"}) {
    SCOPED_TRACE(sort);
    const std::string out = dir / (std::string("out-") + sort);
    // T_0 is dated 2024-01-01 and T_1 is dated 2024-02-01. With T_0's file removed, --since
    // 2024-01-15 leaves T_0 out before any damage check, and T_1 is intact, so both count as
    // skipped.
    bridge.assetsByAlbum["A1"] = assets("T", 2);  // dated 2024-01-01 and 2024-02-01
    bridge.tree = {{"A1", "Trips", "album", {}}};
    ASSERT_EQ(runCommand(cmdBackupAll, {"--out", out, "--sort", sort}), 0) << err.str();
    ASSERT_TRUE(fs::removeFile(out + "/Trips/T_0.jpg"));
    ASSERT_EQ(runCommand(cmdBackupAll, {"--out", out, "--sort", sort, "--since", "2024-01-15"}), 0) << err.str();
    EXPECT_NE(err.str().find("  indexed 0 files (2 skipped), exporting to "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("\nexported 0 preview files across 1 albums to " + out + "\n"), std::string::npos)
        << err.str();
  }
}

TEST_F(CommandTest, BackupAllLogsTheSession) {
  bridge.addAlbum("A1", "Trips", assets("T", 2));
  // Without --log nothing is logged, in one run or the next: each takes the
  // one writer that keeps nothing, which the run before has closed.
  for (const char* run : {"first", "second"}) {
    // Both runs write the manifest but no export.log.
    EXPECT_EQ(runCommand(cmdBackupAll, {"--out", dir / "unlogged"}), 0) << run << "\n" << err.str();
    EXPECT_TRUE(dir.exists("unlogged/downloads.jsonl")) << run;
    EXPECT_FALSE(dir.exists("unlogged/export.log")) << run;
  }
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--log"}), 0);
  std::string log = dir.read("out/export.log");
  EXPECT_NE(log.find("\"event\":\"session_start\""), std::string::npos) << log;
  // The session line records the default size, quality and concurrency.
  EXPECT_NE(log.find("version=0.10.0 size=1024 quality=85 concurrency=3"), std::string::npos) << log;
  EXPECT_NE(log.find("exported=2 failed=0 skipped=0"), std::string::npos) << log;
}

TEST_F(CommandTest, FailuresListAndClear) {
  std::ostringstream o, e;
  // No subcommand is an error, and so is list without --out.
  EXPECT_EQ(cmdFailures({}, o, e), 1);
  EXPECT_EQ(e.str(), "error: failures requires list or clear\n");
  EXPECT_EQ(cmdFailures({"list"}, o, e), 1);
  // A mistyped --out is neither an empty list nor a new backup.
  for (const char* action : {"list", "clear"}) {
    e.str("");
    // A missing --out directory is refused by both list and clear, and neither creates it.
    EXPECT_EQ(cmdFailures({action, "--out", outDir()}, o, e), 1);
    EXPECT_EQ(e.str(), "error: no backup at " + outDir() + ": no such file or directory\n");
    EXPECT_FALSE(dir.exists("out"));
  }
  ASSERT_TRUE(fs::mkdirAll(outDir(), 0755));
  // An existing directory with no failures recorded lists nothing and clears without error.
  EXPECT_EQ(cmdFailures({"list", "--out", outDir()}, o, e), 0);
  EXPECT_EQ(o.str(), "");
  EXPECT_EQ(cmdFailures({"clear", "--out", outDir()}, o, e), 0);
  e.str("");
  EXPECT_EQ(cmdFailures({"purge", "--out", outDir()}, o, e), 1);
  EXPECT_EQ(e.str(), "error: unknown failures command \"purge\"\n");

  // The fields give the asset, the backup root, its album directory and the album name. B is
  // recorded before A, yet list prints A first, one row per failure: id, filename, album, error,
  // attempts.
  pendingAsset pa{makeAsset("B", "b.jpg"), outDir(), outDir() + "/Trips", "Trips"};
  FailureList list(testing::realFs(), outDir());
  list.record(pa, Error{"bad\tthing"});
  pa.asset = makeAsset("A", "a.jpg");
  list.record(pa, Error{"oops"});
  list.compact();
  EXPECT_EQ(cmdFailures({"list", "--out", outDir()}, o, e), 0);
  // The tab of the error would make a sixth column: the text is quoted.
  EXPECT_EQ(o.str(), "A\ta.jpg\tTrips\toops\t1\nB\tb.jpg\tTrips\t\"bad\\tthing\"\t1\n");
  EXPECT_EQ(cmdFailures({"clear", "--out", outDir()}, o, e), 0);
  // clear removes the failures file.
  EXPECT_FALSE(dir.exists("out/failures.jsonl"));
}

TEST_F(CommandTest, FailuresListJsonHoldsTheRecordsInIdOrder) {
  ASSERT_TRUE(fs::mkdirAll(outDir(), 0755));
  std::ostringstream o, e;
  EXPECT_EQ(cmdFailures({"list", "--out", outDir(), "--json"}, o, e), 0);
  EXPECT_EQ(o.str(), "{\"failures\":[]}\n");

  FailureMap failures;
  failures["Q2"] = {"Q2", "b <1>.jpg", "Tom & Jerry", "out/Tom & Jerry", "timeout", 1700000002, 3};
  failures["Q1"] = {"Q1", "a.heic", "Trips", "out/Trips", "render failed", 1700000001, 1};
  ASSERT_TRUE(saveFailures(testing::realFs(), outDir(), failures));
  o.str("");
  EXPECT_EQ(cmdFailures({"list", "--out", outDir(), "--json"}, o, e), 0) << e.str();
  EXPECT_EQ(o.str(),
            "{\"failures\":[{\"id\":\"Q1\",\"filename\":\"a.heic\",\"album\":\"Trips\",\"path\":\"out/Trips\","
            "\"error\":\"render failed\",\"failed_at\":1700000001,\"attempts\":1},"
            "{\"id\":\"Q2\",\"filename\":\"b \\u003c1\\u003e.jpg\",\"album\":\"Tom \\u0026 Jerry\","
            "\"path\":\"out/Tom \\u0026 Jerry\",\"error\":\"timeout\",\"failed_at\":1700000002,\"attempts\":3}]}\n");
}

TEST_F(CommandTest, RetryFailedRetriesPreviewsAndClearsSuccesses) {
  // Without a backup directory retry-failed refuses and creates nothing. An empty directory has
  // nothing to retry and exits 0 with empty out.
  EXPECT_EQ(runCommand(cmdRetryFailed, {"--out", outDir()}), 1);
  EXPECT_EQ(err.str(), "error: no backup at " + outDir() + ": no such file or directory\n");
  EXPECT_FALSE(dir.exists("out"));
  ASSERT_TRUE(fs::mkdirAll(outDir(), 0755));
  EXPECT_EQ(runCommand(cmdRetryFailed, {"--out", outDir()}), 0);
  EXPECT_EQ(err.str(), "nothing to retry: no failures recorded in " + outDir() + "/failures.jsonl\n");
  EXPECT_EQ(out.str(), "");

  FailureList list(testing::realFs(), outDir());
  for (const char* id : {"R1", "R2", "R3"}) {
    pendingAsset pa{makeAsset(id, std::string(id) + ".HEIC"), outDir(), outDir() + "/Trips", "Trips"};
    list.record(pa, Error{"first"});
  }
  list.compact();
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "R2") return Error{"still broken"};
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  // R2 fails again, so the exit is 2. The JSON summary appears on out without --json being passed.
  EXPECT_EQ(runCommand(cmdRetryFailed, {"--out", outDir(), "--clear-on-success"}), 2);
  EXPECT_EQ(out.str(),
            "{\"exported\":2,\"failed\":1,\"total\":3,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  // Retries are previews at the default 1024 px and quality 85.
  for (const ExportCall& call : bridge.exportCalls()) {
    EXPECT_FALSE(call.original);
    EXPECT_EQ(call.targetSize, 1024);
    EXPECT_EQ(call.quality, 85);
  }
  // --clear-on-success drops R1 and R3. R2 stays with its attempts raised to 2 and the new error
  // text.
  FailureMap left = loadFailures(outDir());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left["R2"].Attempts, 2);
  EXPECT_EQ(left["R2"].Error, "still broken");
  EXPECT_TRUE(dir.exists("out/Trips/R1.jpg"));
}

TEST_F(CommandTest, WritingCommandsRefuseABackupInUseAndChangeNothing) {
  bridge.addAlbum("A1", "Trips", assets("P", 3));
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "P0") return Error{"render failed"};
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  // A backup with two exported assets and one failure to retry.
  ASSERT_EQ(runCommand(cmdBackupAll, {"--out", outDir()}), 2) << err.str();
  ASSERT_TRUE(dir.exists("out/failures.jsonl"));
  const size_t exportsBefore = bridge.exportCalls().size();

  // The test process takes the lock itself, so the refusal names its own pid.
  auto held = lockBackup(testing::realFs(), outDir());
  ASSERT_TRUE(held) << held.error().message;
  const auto before = testing::treeSnapshot(outDir());
  const std::string refused =
      "error: " + outDir() + " is in use by another keepframe run (pid " + std::to_string(::getpid()) + ")\n";
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);
  // A captureless lambda adapts cmdFailures, which takes no bridge, to the Command pointer type.
  Command failures = [](const std::vector<std::string>& args, std::ostream& o, std::ostream& e, Bridge&) {
    return cmdFailures(args, o, e);
  };
  struct Case {
    Command command;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {cmdExport, {"--album-id", "Trips", "--out", outDir()}},
      {cmdExport, {"--album-id", "Trips", "--out", outDir(), "--metadata-only", "--sidecar", "xmp"}},
      {cmdBackupAll, {"--out", outDir()}},
      // The other format would be converted if the manifest opened before the lock.
      {cmdBackupAll, {"--out", outDir(), "--manifest", "sqlite"}},
      {cmdBackupAll, {"--out", outDir(), "--metadata-only", "--sidecar", "json"}},
      {cmdRetryFailed, {"--out", outDir()}},
      {failures, {"clear", "--out", outDir()}},
  };
  // Each writing command exits 1 with the refusal as the last line of err. It loads no library
  // tree, prints nothing on out, changes no file and makes no export call.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(runCommand(c.command, c.args), 1);
    EXPECT_TRUE(err.str().ends_with(refused)) << err.str();
    EXPECT_EQ(err.str().find("loading photo library tree"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(testing::treeSnapshot(outDir()), before);
    EXPECT_EQ(bridge.exportCalls().size(), exportsBefore);
  }

  // Dry runs and the failure list only read the backup: they take no lock.
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips", "--out", outDir(), "--dry-run"}), 0) << err.str();
  // The dry run and the failure list proceed while the lock is held, and the tree stays as it was.
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--dry-run"}), 0) << err.str();
  // Only the asset that failed is not in the backup.
  EXPECT_EQ(out.str(), "P0\tTrips\tP_0.JPG\n");
  EXPECT_EQ(runCommand(failures, {"list", "--out", outDir()}), 0) << err.str();
  EXPECT_EQ(out.str(), "P0\tP_0.JPG\tTrips\trender failed\t1\n");
  EXPECT_EQ(testing::treeSnapshot(outDir()), before);
}

TEST_F(CommandTest, DryRunsCreateNoLockFile) {
  bridge.addAlbum("A1", "Trips", assets("P", 1));
  // Neither dry run creates --out. The first real run writes the lock file holding the pid and a
  // newline.
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--dry-run"}), 0) << err.str();
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--dry-run", "--metadata-only", "--sidecar", "xmp"}), 0)
      << err.str();
  EXPECT_FALSE(dir.exists("out"));
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir()}), 0) << err.str();
  EXPECT_EQ(dir.read("out/.keepframe/lock"), std::to_string(::getpid()) + "\n");
}


TEST_F(CommandTest, WritingIntoADirectoryThatHoldsOtherFilesAndNoBackupNeedsInit) {
  bridge.addAlbum("A1", "Trips", assets("P", 1));
  dir.write("out/bin/keepframe", "a program");
  dir.write("out/notes.txt", "the user's notes");
  const auto before = testing::treeSnapshot(outDir());
  // A directory with other files but none of the listed backup marks is refused by both commands,
  // untouched and with no export.
  const std::string refused = "error: " + outDir() +
                              " is not empty and holds no keepframe backup (no downloads.jsonl, downloads.db or "
                              ".keepframe); to start a backup in it all the same, run again with --init\n";
  struct Case {
    int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {cmdBackupAll, {"--out", outDir()}},
      {cmdExport, {"--album-id", "Trips", "--out", outDir()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(runCommand(c.command, c.args), 1);
    EXPECT_TRUE(err.str().ends_with(refused)) << err.str();
    EXPECT_TRUE(bridge.exportCalls().empty());
    EXPECT_EQ(testing::treeSnapshot(outDir()), before);
  }

  // --init starts the backup anyway, writes the .keepframe/backup mark and leaves the user's files
  // in place.
  ASSERT_EQ(runCommand(cmdBackupAll, {"--out", outDir(), "--init"}), 0) << err.str();
  EXPECT_TRUE(dir.exists("out/Trips/P_0.jpg"));
  EXPECT_EQ(dir.read("out/.keepframe/backup"), "keepframe backup\n") << "what proves the backup to a library walk";
  EXPECT_EQ(dir.read("out/notes.txt"), "the user's notes");
  // Once it holds a backup, later runs need no --init.
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir()}), 0) << err.str();
}

// A command that finds nothing to do in a directory leaves it as it was: no
// lock, no .keepframe to make an album look like a backup.
TEST_F(CommandTest, CommandsWithNothingToDoInADirectoryMakeNothingThere) {
  // retry-failed and failures clear both find nothing to do here and leave the directory's tree
  // exactly as before.
  dir.write("out/IMG_1.jpg", "a photo");
  const auto before = testing::treeSnapshot(outDir());
  EXPECT_EQ(runCommand(cmdRetryFailed, {"--out", outDir()}), 0);
  EXPECT_EQ(err.str(), "nothing to retry: no failures recorded in " + outDir() + "/failures.jsonl\n");
  EXPECT_EQ(testing::treeSnapshot(outDir()), before);
  EXPECT_EQ(cmdFailures({"clear", "--out", outDir()}, out, err), 0) << err.str();
  EXPECT_EQ(testing::treeSnapshot(outDir()), before);
}

TEST_F(CommandTest, AnEmptyDirectoryOrANewOneTakesABackupWithoutInit) {
  bridge.addAlbum("A1", "Trips", assets("P", 1));
  // An empty existing directory and a nested path that does not exist yet both take a backup
  // without --init.
  ASSERT_EQ(::mkdir(outDir().c_str(), 0755), 0);
  EXPECT_EQ(runCommand(cmdBackupAll, {"--out", outDir()}), 0) << err.str();
  EXPECT_EQ(runCommand(cmdExport, {"--album-id", "Trips", "--out", dir / "new/export"}), 0) << err.str();
  EXPECT_TRUE(dir.exists("out/Trips/P_0.jpg"));
  EXPECT_TRUE(dir.exists("new/export/P_0.jpg"));
}
}  // namespace
}  // namespace keepframe
