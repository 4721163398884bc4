/*
 * Runs the restore command into a fresh target under scratch space, from a small backup recorded
 * once for each manifest format, jsonl and sqlite. It checks stdout, stderr, exit code, the
 * resulting tree and file times. The backup holds a root-album photo and a Live Photo whose movie
 * is an extra file. It also holds an xmp file and failures.jsonl that belong to no entry and never
 * appear in the target. Cases cover a repeat run, files in the way, damaged backup copies,
 * leftovers of a killed run, dry runs, album choice, target checks, previews, and a lock on the
 * target.
 */
#include "maintenance/restore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <utility>
#include <sys/stat.h>

#include "backup_fixture.h"
#include "library_ids.h"
#include "base/fs.h"
#include "support/fakes/fake_bridge.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::FakeBridge;
using testing::kRootImg0;
using testing::kTripsImg1;
using testing::makeEntry;
using testing::runCommand;
using testing::treeSnapshot;

// Passed to --album-id to choose the root album by identifier; its asset lands at the top of the
// target.
const std::string kRootAlbum = "F033AFEE-B937-A8A9-6572-9C90735C04BE/L0/040";  // the library root
// Recorded checksums of IMG_1.JPG and its movie; BackupCopyChanged shows that restore compares
// them with the backup's copies.
const std::string kFirstPhotoSum = "0fea0367afa2962538b3f8d456ed3466dff2e08c09bd4fa23e8ffea65909d08b";
const std::string kLiveMovieSum = "3aa6aa093d0653fed42990188451810facb86beb8541ddda17844a4d5f3ed720";

// Sets access and modification time alike; ASSERT_EQ in a void helper returns only from the
// helper, not from the calling test.
void setTime(const std::string& path, int64_t seconds, int64_t nanos) {
  timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Returns the modification time as seconds and nanoseconds; EXPECT_EQ is used because ASSERT
// cannot return from a function with a value.
std::pair<int64_t, int64_t> timeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// A backup of originals: the library root's photo (whose backup lost its
// modification time) and a Live Photo of album Trips.
class RestoreTest : public ::testing::TestWithParam<std::string> {
 public:
  void SetUp() override {
    backup.dir.write("Pictures/IMG_0.JPG", "root photo");
    backup.dir.write("Trips/IMG_1.JPG", "first photo");
    backup.dir.write("Trips/IMG_1.MOV", "live movie");
    backup.dir.write("Trips/IMG_1.xmp", "keepframe's own sidecar");
    backup.dir.write("failures.jsonl", "");
    // IMG_0's backup time of 1600000000 differs from its recorded 1710000000, so the restored file
    // takes the recorded one. IMG_1.JPG's backup seconds equal its recorded time, so its own
    // 250000000 nanoseconds survive. The movie has no recorded time and keeps the backup's.
    setTime(backup.dir / "Pictures/IMG_0.JPG", 1600000000, 0);
    setTime(backup.dir / "Trips/IMG_1.JPG", 1700000000, 250000000);
    setTime(backup.dir / "Trips/IMG_1.MOV", 1650000000, 123456789);
    manifest::Entry root = makeEntry(kRootImg0, "Pictures/IMG_0.JPG", 10);
    root.SourceMtime = 1710000000;
    manifest::Entry live = makeEntry(kTripsImg1, "Trips/IMG_1.JPG", 11, kFirstPhotoSum);
    live.SourceMtime = 1700000000;
    // The movie is recorded as an extra file of the photo's entry, with its size and checksum, so
    // the two restore and fail as one asset.
    live.ExtraFiles = {{"Trips/IMG_1.MOV", 10, kLiveMovieSum}};
    // GetParam picks the manifest format the entries are written in, and the same format is passed
    // to --manifest on each restore.
    backup.record({root, live}, GetParam());
  }

  // Every run names the backup, the target and the format; extra options are appended after them.
  testing::CommandRun restore(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--out", backup.path(), "--to", to, "--manifest", GetParam()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runCommand(cmdRestore, args, bridge);
  }

  BackupFixture backup;
  testing::ScratchDir target;
  // Not created beforehand; the first restore makes the library directory itself.
  const std::string to = target / "library";
  FakeBridge bridge;
};

TEST_P(RestoreTest, RebuildsTheLibraryAndASecondRunCopiesNothing) {
  auto first = restore({"--json"});
  EXPECT_EQ(first.code, 0) << first.err;
  // restored counts files (three) while total counts assets (two). The root album's photo lands at
  // the top of the target, not under Pictures.
  EXPECT_EQ(first.out,
            "restored\tIMG_0.JPG\nrestored\tTrips/IMG_1.JPG\nrestored\tTrips/IMG_1.MOV\n"
            "{\"restored\":3,\"already_there\":0,\"failed\":0,\"total\":2}\n");
  EXPECT_EQ(treeSnapshot(to), (std::map<std::string, std::string>{{"IMG_0.JPG", "root photo"},
                                                                   {"Trips", "<dir>"},
                                                                   {"Trips/IMG_1.JPG", "first photo"},
                                                                   {"Trips/IMG_1.MOV", "live movie"}}));
  // The recorded time where the backup's differs; else the backup's own.
  EXPECT_EQ(timeOf(to + "/IMG_0.JPG"), std::make_pair(int64_t{1710000000}, int64_t{0}));
  EXPECT_EQ(timeOf(to + "/Trips/IMG_1.JPG"), std::make_pair(int64_t{1700000000}, int64_t{250000000}));
  EXPECT_EQ(timeOf(to + "/Trips/IMG_1.MOV"), std::make_pair(int64_t{1650000000}, int64_t{123456789}));

  auto second = restore({"--json"});
  EXPECT_EQ(second.code, 0) << second.err;
  // The second run finds every file already in place with matching content and copies none of
  // them.
  EXPECT_EQ(second.out, "{\"restored\":0,\"already_there\":3,\"failed\":0,\"total\":2}\n");
  EXPECT_NE(second.err.find("0 files restored to " + to + " (3 already there)\n"), std::string::npos) << second.err;
}

// What stands in a file's way, and what is wrong with the backup's copy:
// the asset fails, nothing is replaced, and nothing half-made is left.
TEST_P(RestoreTest, NeverReplacesAndNeverPlacesABadCopy) {
  struct Case {
    std::string name;
    std::function<void(RestoreTest&)> setup;
    std::string error;  // of asset IMG_1
    std::map<std::string, std::string> trips;  // what Trips holds afterwards
  };
  // A problem found in a backup copy keeps later files of the asset from being placed, and files
  // placed earlier stay. BackupCopyCutShort leaves Trips empty, while BackupCopyChanged keeps the
  // photo and lacks the movie.
  const std::vector<Case> cases = {
      {"DifferentFileInTheWay",
       [](RestoreTest& t) { t.target.write("library/Trips/IMG_1.JPG", "other photo"); },
       "a different file is in the way: " + to + "/Trips/IMG_1.JPG",
       {{"Trips", "<dir>"}, {"Trips/IMG_1.JPG", "other photo"}}},
      {"DirectoryInTheWay",
       [](RestoreTest& t) { ASSERT_TRUE(fs::mkdirAll(t.to + "/Trips/IMG_1.MOV", 0755)); },
       "a different file is in the way: " + to + "/Trips/IMG_1.MOV",
       {{"Trips", "<dir>"}, {"Trips/IMG_1.JPG", "first photo"}, {"Trips/IMG_1.MOV", "<dir>"}}},
      {"BackupCopyCutShort",
       [](RestoreTest& t) { t.backup.dir.write("Trips/IMG_1.JPG", "first"); },
       "the backup's " + backup.path() + "/Trips/IMG_1.JPG has 5 bytes, 11 recorded",
       {{"Trips", "<dir>"}}},
      {"BackupCopyChanged",
       [](RestoreTest& t) { t.backup.dir.write("Trips/IMG_1.MOV", "LIVE MOVIE"); },
       "the backup's " + backup.path() + "/Trips/IMG_1.MOV no longer has its recorded checksum",
       {{"Trips", "<dir>"}, {"Trips/IMG_1.JPG", "first photo"}}},
  };
  // Each case starts from a removed target and rewrites both backup files, undoing what the
  // previous case changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::removeAll(to));
    backup.dir.write("Trips/IMG_1.JPG", "first photo");
    backup.dir.write("Trips/IMG_1.MOV", "live movie");
    c.setup(*this);
    auto run = restore();
    EXPECT_EQ(run.code, 2);
    // Each failure is reported on stderr as a warning line naming the asset identifier and the
    // reason.
    EXPECT_NE(run.err.find("  ⚠ " + kTripsImg1 + ": " + c.error + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(1 assets could not be restored)\n"), std::string::npos) << run.err;
    std::map<std::string, std::string> expected = c.trips;
    expected["IMG_0.JPG"] = "root photo";
    EXPECT_EQ(treeSnapshot(to), expected);
  }
}

TEST_P(RestoreTest, FinishesWhatAKilledRunLeft) {
  // A copy cut short under its temporary name, and one finished.
  target.write("library/Trips/.IMG_1.JPG.keepframe-restore", "fir");
  // The finished root photo counts as already there and is not listed; the three-byte temporary
  // copy is replaced by a full one and leaves no temporary file in the tree.
  target.write("library/IMG_0.JPG", "root photo");
  auto run = restore();
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "restored\tTrips/IMG_1.JPG\nrestored\tTrips/IMG_1.MOV\n");
  EXPECT_EQ(treeSnapshot(to), (std::map<std::string, std::string>{{"IMG_0.JPG", "root photo"},
                                                                   {"Trips", "<dir>"},
                                                                   {"Trips/IMG_1.JPG", "first photo"},
                                                                   {"Trips/IMG_1.MOV", "live movie"}}));
}

TEST_P(RestoreTest, DryRunOnlyLists) {
  target.write("library/IMG_0.JPG", "root photo");
  const auto before = treeSnapshot(target.path());
  // The photo already in place counts as already there; the snapshot shows that nothing in the
  // target, not even the library directory's contents, changed.
  auto run = restore({"--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "would restore\tTrips/IMG_1.JPG\nwould restore\tTrips/IMG_1.MOV\n");
  EXPECT_NE(run.err.find("dry-run: 2 files would be restored to " + to + " (1 already there)\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(treeSnapshot(target.path()), before);
}

TEST_P(RestoreTest, OneAlbumByTitleOrIdentifier) {
  // Trips is matched by its title, and the root album by kRootAlbum; an album the backup does not
  // hold exits 1 with one error line.
  auto trips = restore({"--album-id", "Trips"});
  EXPECT_EQ(trips.code, 0) << trips.err;
  EXPECT_EQ(trips.out, "restored\tTrips/IMG_1.JPG\nrestored\tTrips/IMG_1.MOV\n");
  auto root = restore({"--album-id", kRootAlbum});
  EXPECT_EQ(root.code, 0) << root.err;
  EXPECT_EQ(root.out, "restored\tIMG_0.JPG\n");
  auto unknown = restore({"--album-id", "Holidays"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err, "error: the backup holds no album Holidays\n");
}

TEST_P(RestoreTest, RefusesATargetInsideTheBackupAndNeedsOne) {
  auto inside = runCommand(cmdRestore, {"--out", backup.path(), "--to", backup.dir / "Trips/again", "--manifest",
                                        GetParam()},
                           bridge);
  EXPECT_EQ(inside.code, 1);
  // A target inside the backup is refused before anything is written.
  EXPECT_EQ(inside.err, "error: --to " + backup.dir / "Trips/again" + " lies inside the backup " + backup.path() +
                            "\n");
  auto none = runCommand(cmdRestore, {"--out", backup.path(), "--manifest", GetParam()}, bridge);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "error: --to is required\n");
  // Neither refused run created the target inside the backup.
  EXPECT_FALSE(backup.dir.exists("Trips/again"));
}

TEST_P(RestoreTest, PreviewsAreSaidToBePreviews) {
  // A separate backup whose only file has a preview name, restored to the same target.
  BackupFixture previews;
  previews.dir.write("Trips/0001_FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001.jpg", "a preview");
  previews.record({makeEntry(kTripsImg1, "Trips/0001_FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001.jpg", 9)},
                  GetParam());
  auto run = runCommand(cmdRestore, {"--out", previews.path(), "--to", to, "--manifest", GetParam(), "--json"},
                        bridge);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "restored\tTrips/0001_FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001.jpg\n"
                     "{\"restored\":1,\"already_there\":0,\"failed\":0,\"total\":1,\"previews\":1}\n");
  EXPECT_NE(run.err.find("note: 1 of these assets are previews made by the backup, not the original files"),
            std::string::npos)
      << run.err;
}

// A bridge that, when the restore first asks whether it was cancelled (that
// is, once it holds the target and starts copying), runs `meanwhile`.
class InterruptingBridge : public FakeBridge {
 public:
  // std::exchange clears meanwhile before calling it, so it runs only once even if restore asks
  // again, and the nested run uses the fixture's bridge, not this one.
  bool IsCancelled() override {
    if (meanwhile) std::exchange(meanwhile, nullptr)();
    return FakeBridge::IsCancelled();
  }
  std::function<void()> meanwhile;
};

// Two restores into one target would share temporary names: the second is
// refused while the first runs, and the lock leaves nothing in the tree.
TEST_P(RestoreTest, ASecondRestoreIntoTheTargetIsRefusedWhileTheFirstRuns) {
  InterruptingBridge first;
  testing::CommandRun second;
  // The nested restore runs while the first holds the target, and it is stored for the checks
  // after both return.
  first.meanwhile = [&] { second = restore(); };
  auto run = runCommand(cmdRestore, {"--out", backup.path(), "--to", to, "--manifest", GetParam()}, first);
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "error: " + to + " is in use by another keepframe run\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(treeSnapshot(to), (std::map<std::string, std::string>{{"IMG_0.JPG", "root photo"},
                                                                   {"Trips", "<dir>"},
                                                                   {"Trips/IMG_1.JPG", "first photo"},
                                                                   {"Trips/IMG_1.MOV", "live movie"}}));
  // Once the first is done, the target is free again.
  auto again = restore();
  // After the first run returns, the lock is gone and a plain restore into the same target
  // succeeds.
  EXPECT_EQ(again.code, 0) << again.err;
  // A dry run writes nothing and is not held up.
  first.meanwhile = [&] { second = restore({"--dry-run"}); };
  run = runCommand(cmdRestore, {"--out", backup.path(), "--to", to, "--manifest", GetParam()}, first);
  EXPECT_EQ(second.code, 0) << second.err;
}

// Each RestoreTest runs once per manifest format; the parameter reaches both the recording and
// --manifest.
INSTANTIATE_TEST_SUITE_P(Manifests, RestoreTest, ::testing::Values("jsonl", "sqlite"));

}  // namespace
}  // namespace keepframe
