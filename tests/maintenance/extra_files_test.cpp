// The further files of an original recorded with its entry (a Live Photo's
// video, an edit file): verify checks each of them, cleanup keeps them, and
// manifest repair brings their sizes and checksums up to date.
#include <gtest/gtest.h>

#include <functional>

#include "backup_fixture.h"
#include "base/fs.h"
#include "maintenance/cleanup.h"
#include "maintenance/manifest_repair.h"
#include "maintenance/verify.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "support/case_name.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"

namespace keepframe {
namespace {

using testing::kHelloSHA;

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;

// The movie is recorded with this checksum, and a --checksum sha256 repair is expected to fill it
// in from the movie on disk when none was recorded; the edit file is recorded with the next one.
const std::string kMovieSHA = "8a6ba32c9bed6ce703f999f9af6ec23686d44e144e4da572d94c8daca4a9cbab";
const std::string kAdjustSHA = "2549c096fc692b123129bd12e6536ce3e34017bebcf81bdccd4bce705cc16e6a";
const std::string kChangedSHA = "d67e2e944994496c8d8ec76eed0cf9f09679448d584b532bebf941852a37f5ed";

// The parameter is the manifest format name, passed both to the fixture's record and to
// --manifest, so both backends are held to the same outputs.
class ExtraFilesMaintenance : public ::testing::TestWithParam<std::string> {
 protected:
  // A Live Photo with its edit file, as an originals backup leaves it, and
  // a plain photo.
  void writeBackup(const std::string& movieChecksum = kMovieSHA) { writeBackupInto(backup, movieChecksum); }

  // The recorded sizes match the bytes written (5 for hello and movie, 6 for adjust), so an
  // untouched backup verifies clean; the manifest holds two entries, L and P, with the further
  // files inside L, which is why verify counts 2 and not 5.
  void writeBackupInto(BackupFixture& b, const std::string& movieChecksum = kMovieSHA) {
    b.dir.write("Trips/IMG_1.HEIC", "hello");
    b.dir.write("Trips/IMG_1.MOV", "movie");
    b.dir.write("Trips/IMG_1.AAE", "adjust");
    b.dir.write("Trips/IMG_2.JPG", "hello");
    manifest::Entry live = makeEntry("L", "Trips/IMG_1.HEIC", 5, kHelloSHA);
    live.ExtraFiles = {{"Trips/IMG_1.MOV", 5, movieChecksum}, {"Trips/IMG_1.AAE", 6, kAdjustSHA}};
    b.record({live, makeEntry("P", "Trips/IMG_2.JPG", 5, kHelloSHA)}, GetParam());
  }

  // With no fixture given this points at the test's own backup, which lets a case work on a fresh
  // backup instead.
  std::vector<std::string> args(std::vector<std::string> rest, const BackupFixture* b = nullptr) {
    rest.insert(rest.end(), {"--out", (b ? *b : backup).path(), "--manifest", GetParam()});
    return rest;
  }

  // On a read failure this records a test failure and returns an empty entry, so later comparisons
  // fail instead of crashing; an absent id still makes at() throw.
  manifest::Entry recorded(const std::string& id) {
    auto read = manifest::ReadManifest(testing::realFs(), manifest::Default, backup.path(), GetParam(), false);
    EXPECT_TRUE(read) << read.error().message;
    if (!read) return {};
    return read->reading.entries().at(id);
  }

  BackupFixture backup;
};

// With --deep the checksums are compared too, yet the count is still of entries, not of files.
TEST_P(ExtraFilesMaintenance, VerifyChecksEveryRecordedFile) {
  writeBackup();
  auto run = runCommand(cmdVerify, args({"--deep"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "verified\t2\n");
}

TEST_P(ExtraFilesMaintenance, VerifyReportsEachDamagedExtraFile) {
  struct Case {
    std::string what;
    std::function<void(BackupFixture&)> damage;
    std::vector<std::string> flags;
    std::string out;
  };
  // Each finding names the entry, then the damaged further file; the grown edit file has 8 bytes
  // against 6 recorded, while mOvie keeps the movie's 5 bytes, so only a --deep run notices it.
  const Case cases[] = {
      {"movie removed", [](BackupFixture& b) { (void)fs::removeFile(b.dir / "Trips/IMG_1.MOV"); }, {},
       "L\tTrips/IMG_1.MOV\tmissing\n"},
      {"edit file removed", [](BackupFixture& b) { (void)fs::removeFile(b.dir / "Trips/IMG_1.AAE"); }, {},
       "L\tTrips/IMG_1.AAE\tmissing\n"},
      {"movie emptied", [](BackupFixture& b) { b.dir.write("Trips/IMG_1.MOV", ""); }, {},
       "L\tTrips/IMG_1.MOV\tzero-byte\n"},
      {"edit file grown", [](BackupFixture& b) { b.dir.write("Trips/IMG_1.AAE", "adjusted"); }, {},
       "L\tTrips/IMG_1.AAE\tsize-mismatch\tmanifest=6\tdisk=8\n"},
      {"movie changed, same size, deep", [](BackupFixture& b) { b.dir.write("Trips/IMG_1.MOV", "mOvie"); },
       {"--deep"},
       "L\tTrips/IMG_1.MOV\tchecksum-mismatch\tmanifest=" + kMovieSHA +
           "\tdisk=895d111000f3dac670e1ec789d7f064e0fcfbe039dc7b4a23e36d17de2828a19\n"},
      {"movie changed, same size, not deep", [](BackupFixture& b) { b.dir.write("Trips/IMG_1.MOV", "mOvie"); },
       {}, "verified\t2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupFixture fresh;
    writeBackupInto(fresh);
    c.damage(fresh);
    auto run = runCommand(cmdVerify, args(c.flags, &fresh));
    EXPECT_EQ(run.out, c.out);
    // Exit code 2 goes with any finding, 0 with a clean verify.
    EXPECT_EQ(run.code, c.out.starts_with("verified") ? 0 : 2);
  }
}

// IMG_3.MOV is named by no entry, so it is the only orphan; IMG_1.MOV and IMG_1.AAE are kept
// because L lists them.
TEST_P(ExtraFilesMaintenance, CleanupKeepsExtraFilesAndRemovesStrangers) {
  writeBackup();
  backup.dir.write("Trips/IMG_3.MOV", "stranger");
  auto run = runCommand(cmdCleanup, args({}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Trips/IMG_3.MOV\torphan\nremoved\t1\nskipped\t0\n");
  for (const char* kept : {"Trips/IMG_1.HEIC", "Trips/IMG_1.MOV", "Trips/IMG_1.AAE", "Trips/IMG_2.JPG"}) {
    EXPECT_TRUE(backup.dir.exists(kept)) << kept;
  }
  EXPECT_FALSE(backup.dir.exists("Trips/IMG_3.MOV"));
}

TEST_P(ExtraFilesMaintenance, RepairTakesTheExtraFilesSizesAndMissingChecksums) {
  // The movie is recorded without a checksum, and the edit file is rewritten to 7 bytes while its
  // record says 6.
  writeBackup("");
  backup.dir.write("Trips/IMG_1.AAE", "changed");
  testing::FakeBridge bridge;
  auto run = runCommand(cmdManifest, args({"repair", "--checksum", "sha256"}), static_cast<Bridge&>(bridge));
  EXPECT_EQ(run.code, 0) << run.err;
  // The one line names the entry by its main file, though only its further files changed.
  EXPECT_EQ(run.out, "L\tTrips/IMG_1.HEIC\trepaired\nrepaired\t1\nskipped\t0\n");
  // The recorded checksum of the edit file stays what verify compares with.
  EXPECT_EQ(recorded("L").ExtraFiles, (std::vector<manifest::ExtraFile>{{"Trips/IMG_1.MOV", 5, kMovieSHA},
                                                                         {"Trips/IMG_1.AAE", 7, kAdjustSHA}}));
  EXPECT_EQ(recorded("L").Size, 5);

  // A missing extra file keeps what was recorded of it.
  (void)fs::removeFile(backup.dir / "Trips/IMG_1.MOV");
  // Back to 6 bytes while the record now says 7, so this run has a size to correct even without
  // --checksum.
  backup.dir.write("Trips/IMG_1.AAE", "adjust");
  run = runCommand(cmdManifest, args({"repair"}), static_cast<Bridge&>(bridge));
  EXPECT_EQ(run.out, "L\tTrips/IMG_1.HEIC\trepaired\nrepaired\t1\nskipped\t0\n");
  EXPECT_EQ(recorded("L").ExtraFiles, (std::vector<manifest::ExtraFile>{{"Trips/IMG_1.MOV", 5, kMovieSHA},
                                                                         {"Trips/IMG_1.AAE", 6, kAdjustSHA}}));
  // Nothing differs now, and the missing movie is counted neither as repaired nor as skipped.
  run = runCommand(cmdManifest, args({"repair"}), static_cast<Bridge&>(bridge));
  EXPECT_EQ(run.out, "repaired\t0\nskipped\t0\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, ExtraFilesMaintenance, ::testing::Values("jsonl", "sqlite"), testing::ParamAsName());

}  // namespace
}  // namespace keepframe
