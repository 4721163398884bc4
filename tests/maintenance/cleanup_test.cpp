#include "maintenance/cleanup.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include "backup_fixture.h"
#include "base/backup_lock.h"
#include "base/dir_fd.h"
#include "base/fs.h"
#include "base/stop_request.h"
#include "manifest/open.h"
#include "support/faulty_file_system.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;
using testing::treeSnapshot;

class CleanupTest : public ::testing::Test {
 protected:
  // A backup holding every kind of file cleanup tells apart: what the
  // records keep, the orphans a run could have placed, and the files no run
  // could have placed (outside the album directories, or under names
  // keepframe never gives), which stay whatever the manifest says.
  void buildBackup() {
    backup.record({
        makeEntry("A1", "IMG_1.jpg", 5),
        makeEntry("A2", "Trips/2024/IMG_2.HEIC", 5),
        makeEntry("A3", "Trips/../IMG_3.jpg", 5),  // kept as IMG_3.jpg
        makeEntry("A4", "..dots.jpg", 5),          // a name, not a climb
    });
    for (const char* kept :
         {"IMG_1.jpg", "IMG_1.xmp", "IMG_1.json", "Trips/2024/IMG_2.HEIC", "Trips/2024/IMG_2.xmp", "IMG_3.jpg",
          "..dots.jpg", "export.log", "failures.jsonl", "downloads.db-wal", "downloads.db-shm", "downloads.db-journal",
          ".keepframe/geocode-cache.jsonl", ".keepframe/old/anything.txt"}) {
      backup.dir.write(kept, "kept!");  // five bytes, as recorded
    }
    for (const char* orphan :
         {// A killed run's staging.
          ".keepframe-tmp/A9-1/IMG_9.jpg",
          // A preview at the root, which holds recorded files.
          "0003_A1.jpg",
          // The preview of a recorded asset makes its directory an album's;
          // its sidecar goes with it.
          "Elsewhere/0002_A2.jpg", "Elsewhere/0002_A2.xmp",
          // Originals of a kind the backup keeps, in album directories, any
          // letter case, with the sidecar beside one.
          "IMG_4.jpg", "IMG_5.JPG", "Trips/2024/IMG_4.jpg", "Trips/2024/IMG_4.xmp", "Trips/2024/img_2.heic",
          // The sidecar writer's temporaries.
          "Trips/2024/.1234567.xmp.tmp", "Trips/2024/.7654321.json.tmp"}) {
      backup.dir.write(orphan, "orphan");
    }
    for (const char* notOurs :
         {"IMG_1.txt", "Elsewhere/notes.txt", "Trips/2024/notes.txt",
          // A preview proves its directory an album's for previews only.
          "Elsewhere/holiday.jpg",
          // A sidecar with no file of its name beside it.
          "Trips/2024/gone.xmp",
          // Trips holds only date folders: nothing of keepframe's sits in it.
          "Trips/.1234567.xmp.tmp", "Trips/export.log", "Trips/gone.xmp", "Trips/gone.json",
          // Directories that hold no recorded file.
          "Empty/gone.jpg", "sub/.keepframe/cache.jsonl"}) {
      backup.dir.write(notOurs, "the user's");
    }
    ASSERT_TRUE(fs::mkdirAll(backup.dir / "Untouched/Empty", 0755));
    ASSERT_EQ(::symlink("IMG_1.jpg", (backup.dir / "link.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("Trips", (backup.dir / "linkdir").c_str()), 0);
  }

  static constexpr const char* kOrphanLines =
      ".keepframe-tmp/A9-1/IMG_9.jpg\torphan\n"
      "0003_A1.jpg\torphan\n"
      "Elsewhere/0002_A2.jpg\torphan\n"
      "Elsewhere/0002_A2.xmp\torphan\n"
      "IMG_4.jpg\torphan\n"
      "IMG_5.JPG\torphan\n"
      "Trips/2024/.1234567.xmp.tmp\torphan\n"
      "Trips/2024/.7654321.json.tmp\torphan\n"
      "Trips/2024/IMG_4.jpg\torphan\n"
      "Trips/2024/IMG_4.xmp\torphan\n"
      "Trips/2024/img_2.heic\torphan\n";

  BackupFixture backup;
};

TEST_F(CleanupTest, RemovesOrphansAndKeepsEntriesSidecarsAndBookkeeping) {
  buildBackup();
  auto before = treeSnapshot(backup.path());
  auto run = runCommand(cmdCleanup, {"--out", backup.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string(kOrphanLines) + "removed\t11\nskipped\t0\n");

  // Exactly the orphans are gone; directories stay, even emptied ones, and
  // so do links, which keepframe never places, and the user's files.
  auto expected = before;
  for (const char* gone :
       {".keepframe-tmp/A9-1/IMG_9.jpg", "0003_A1.jpg", "Elsewhere/0002_A2.jpg", "Elsewhere/0002_A2.xmp", "IMG_4.jpg",
        "IMG_5.JPG", "Trips/2024/.1234567.xmp.tmp", "Trips/2024/.7654321.json.tmp", "Trips/2024/IMG_4.jpg",
        "Trips/2024/IMG_4.xmp", "Trips/2024/img_2.heic"}) {
    ASSERT_EQ(expected.erase(gone), 1u) << gone;
  }
  // The run's own lock file, which no later run counts as an orphan.
  expected[".keepframe/lock"] = std::to_string(::getpid()) + "\n";
  EXPECT_EQ(treeSnapshot(backup.path()), expected);

  // A second run finds nothing.
  EXPECT_EQ(runCommand(cmdCleanup, {"--out", backup.path()}).out, "removed\t0\nskipped\t0\n");
}

TEST_F(CleanupTest, DryRunListsEveryOrphanAndChangesNoByte) {
  buildBackup();
  auto before = treeSnapshot(backup.path());
  auto run = runCommand(cmdCleanup, {"--out", backup.path(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kOrphanLines) + "would remove\t11\nskipped\t0\nnot ours\t11\n");
  EXPECT_EQ(treeSnapshot(backup.path()), before);
}

TEST_F(CleanupTest, DryRunJsonIsOneDocumentAndChangesNoByte) {
  buildBackup();
  auto before = treeSnapshot(backup.path());
  auto run = runCommand(cmdCleanup, {"--out", backup.path(), "--dry-run", "--json"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "{\"orphans\":[\".keepframe-tmp/A9-1/IMG_9.jpg\",\"0003_A1.jpg\",\"Elsewhere/0002_A2.jpg\","
      "\"Elsewhere/0002_A2.xmp\",\"IMG_4.jpg\",\"IMG_5.JPG\",\"Trips/2024/.1234567.xmp.tmp\","
      "\"Trips/2024/.7654321.json.tmp\",\"Trips/2024/IMG_4.jpg\",\"Trips/2024/IMG_4.xmp\","
      "\"Trips/2024/img_2.heic\"],\"removed\":11,\"skipped\":0,\"not_ours\":11}\n");
  EXPECT_EQ(treeSnapshot(backup.path()), before);
}

TEST_F(CleanupTest, DryRunNeitherCreatesNorConvertsAManifest) {
  backup.dir.write("IMG_1.jpg", "hello");
  backup.dir.write("stray.jpg", "hello");
  backup.record({makeEntry("A1", "IMG_1.jpg", 5)}, "jsonl");
  auto before = treeSnapshot(backup.path());
  auto run = runCommand(cmdCleanup, {"--out", backup.path(), "--manifest", "sqlite", "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "stray.jpg\torphan\nwould remove\t1\nskipped\t0\nnot ours\t0\n");
  EXPECT_EQ(treeSnapshot(backup.path()), before) << "the manifest is not converted";
  // Nor by the real run: it reads the manifest where it is.
  run = runCommand(cmdCleanup, {"--out", backup.path(), "--manifest", "sqlite"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "stray.jpg\torphan\nremoved\t1\nskipped\t0\n");
  EXPECT_TRUE(backup.dir.exists("downloads.jsonl"));
  EXPECT_FALSE(backup.dir.exists("downloads.db"));
}

// Deleting is only as safe as the manifest is whole: a backup whose
// manifest is missing, empty, unreadable or damaged keeps every file, in a
// dry run and a real one, and the user is told why.
TEST_F(CleanupTest, RefusesWhenTheManifestDoesNotAccountForTheBackup) {
  struct Case {
    std::string name;
    std::string format;
    std::function<void(BackupFixture&, testing::FaultyFileSystem&)> setUp;
    std::string why;  // the reason after "error: cleanup refused: "; "{dir}" is the backup
  };
  auto damagePages = [](const std::string& path) {
    auto bytes = *fs::readFile(path);
    for (size_t at = bytes.size() / 3; at < 2 * bytes.size() / 3; ++at) bytes[at] = '\xA5';
    ASSERT_TRUE(fs::writeFile(path, bytes, 0644));
  };
  auto many = [] {
    std::vector<manifest::Entry> entries;
    for (int i = 0; i < 300; ++i) entries.push_back(makeEntry("A" + std::to_string(i), "IMG.jpg", 5));
    return entries;
  };
  const Case cases[] = {
      {"no manifest", "jsonl",
       [](BackupFixture& b, testing::FaultyFileSystem&) { b.dir.write(".keepframe/geocode-cache.jsonl", "{}\n"); },
       "{dir} holds files but no manifest (downloads.jsonl or downloads.db); with the manifest that made this "
       "backup in place, run cleanup again"},
      {"empty jsonl", "jsonl", [](BackupFixture& b, testing::FaultyFileSystem&) { b.dir.write("downloads.jsonl", ""); },
       "{dir}/downloads.jsonl records no files, but {dir} holds files; with the manifest that made this backup in "
       "place, run cleanup again"},
      {"empty sqlite", "sqlite", [](BackupFixture& b, testing::FaultyFileSystem&) { b.record({}, "sqlite"); },
       "{dir}/downloads.db records no files, but {dir} holds files; with the manifest that made this backup in "
       "place, run cleanup again"},
      {"damaged line", "jsonl",
       [](BackupFixture& b, testing::FaultyFileSystem&) {
         b.record({makeEntry("A1", "IMG_1.jpg", 5)});
         b.dir.write("downloads.jsonl", b.dir.read("downloads.jsonl") + "{\"id\":\"A2\",\"path\":\n");
       },
       "{dir}/downloads.jsonl has 1 unreadable entry; run keepframe manifest repair to salvage it first"},
      {"unreadable jsonl", "jsonl",
       [](BackupFixture& b, testing::FaultyFileSystem& fs) {
         b.record({makeEntry("A1", "IMG_1.jpg", 5)});
         fs.failPath(testing::FsCall::OpenRead, "downloads.jsonl", EACCES);
       },
       "open {dir}/downloads.jsonl: permission denied"},
      {"damaged database", "sqlite",
       [&](BackupFixture& b, testing::FaultyFileSystem&) {
         b.record(many(), "sqlite");
         damagePages(b.dir / "downloads.db");
       },
       "downloads.db is damaged: "},
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {true, false}) {
      BackupFixture b;
      b.dir.write("IMG_1.jpg", "hello");
      b.dir.write("Trips/IMG_2.jpg", "hello");
      testing::FaultyFileSystem fs;
      c.setUp(b, fs);
      const auto before = treeSnapshot(b.path());
      std::vector<std::string> args = {"--out", b.path(), "--manifest", c.format};
      if (dryRun) args.push_back("--dry-run");
      auto run = runCommand(cmdCleanup, args, static_cast<FileSystem&>(fs));
      std::string why = c.why;
      for (size_t at; (at = why.find("{dir}")) != std::string::npos;) why.replace(at, 5, b.path());
      EXPECT_EQ(run.code, 1) << c.name;
      EXPECT_TRUE(run.err.starts_with("error: cleanup refused: " + why)) << c.name << ": " << run.err;
      EXPECT_TRUE(run.err.ends_with("; nothing was removed\n")) << c.name << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.name;
      // The real run takes the backup's lock (its file stays); nothing else changes.
      auto after = treeSnapshot(b.path());
      after.erase(".keepframe/lock");
      if (!before.contains(".keepframe")) after.erase(".keepframe");
      EXPECT_TRUE(after == before) << c.name << ": the tree changed";
    }
  }
}

TEST_F(CleanupTest, AnEmptyBackupWithoutManifestIsNothingToDo) {
  backup.dir.write(".keepframe/geocode-cache.jsonl", "{}\n");
  backup.dir.write("export.log", "{}\n");
  const auto before = treeSnapshot(backup.path());
  auto run = runCommand(cmdCleanup, {"--out", backup.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "removed\t0\nskipped\t0\n");
  auto after = treeSnapshot(backup.path());
  after.erase(".keepframe/lock");
  EXPECT_TRUE(after == before) << "no manifest is created";
}

TEST_F(CleanupTest, RefusesWhileAnotherRunHoldsTheBackup) {
  buildBackup();
  auto held = lockBackup(testing::realFs(), backup.path());
  ASSERT_TRUE(held) << held.error().message;
  const auto before = treeSnapshot(backup.path());
  auto run = runCommand(cmdCleanup, {"--out", backup.path()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "error: " + backup.path() + " is in use by another keepframe run (pid " +
                         std::to_string(::getpid()) + ")\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(treeSnapshot(backup.path()), before);

  // A dry run removes nothing, so it needs no lock.
  run = runCommand(cmdCleanup, {"--out", backup.path(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kOrphanLines) + "would remove\t11\nskipped\t0\nnot ours\t11\n");
}

TEST_F(CleanupTest, FailedRemovalIsCountedAsSkippedToo) {
  backup.record({makeEntry("A1", "IMG_1.jpg", 5)});
  backup.dir.write("IMG_1.jpg", "hello");
  backup.dir.write("a.jpg", "orphan");
  backup.dir.write("b.jpg", "orphan");
  const std::string stuck = backup.dir / "a.jpg";
  testing::FaultyFileSystem fs;
  fs.failPath(testing::FsCall::Remove, stuck, EPERM);
  auto run = runCommand(cmdCleanup, {"--out", backup.path()}, static_cast<FileSystem&>(fs));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "warning: remove " + stuck + ": operation not permitted\n");
  EXPECT_EQ(run.out, "a.jpg\torphan\nb.jpg\torphan\nremoved\t2\nskipped\t1\n");
  EXPECT_TRUE(backup.dir.exists("a.jpg"));
  EXPECT_FALSE(backup.dir.exists("b.jpg"));
}

TEST_F(CleanupTest, AStopRequestEndsTheRemovalsAfterTheFileItIsOn) {
  backup.record({makeEntry("A1", "IMG_1.jpg", 5)});
  backup.dir.write("IMG_1.jpg", "hello");
  for (const char* orphan : {"a.jpg", "b.jpg", "c.jpg"}) backup.dir.write(orphan, "orphan");
  // Ctrl-C while the first orphan is removed.
  testing::FaultyFileSystem fs;
  fs.before(testing::FsCall::Remove, [](const std::string&) { requestStop(); });
  auto run = runCommand(cmdCleanup, {"--out", backup.path()}, static_cast<FileSystem&>(fs));
  clearStopRequest();
  EXPECT_EQ(run.code, 130);
  EXPECT_EQ(run.out, "a.jpg\torphan\nremoved\t1\nskipped\t0\n");
  EXPECT_EQ(run.err, "interrupted: 2 orphans left in place\n");
  EXPECT_FALSE(backup.dir.exists("a.jpg"));
  EXPECT_EQ(backup.dir.read("b.jpg"), "orphan");
  EXPECT_EQ(backup.dir.read("c.jpg"), "orphan");
}

TEST_F(CleanupTest, KeepsTheLogOfAnOpenSqliteManifest) {
  backup.dir.write("IMG_1.jpg", "hello");
  backup.dir.write("stray.jpg", "hello");
  // A backup run still holding the database: its write-ahead log and index
  // sit beside it while cleanup runs.
  auto opened = manifest::Default.Open(testing::realFs(), backup.path(), "sqlite");
  ASSERT_TRUE(opened);
  std::shared_ptr<manifest::Manifest> running = *opened;
  ASSERT_TRUE(running->OpenAppend());
  running->AddEntry(makeEntry("A1", "IMG_1.jpg", 5));
  ASSERT_TRUE(backup.dir.exists("downloads.db-wal"));
  ASSERT_TRUE(backup.dir.exists("downloads.db-shm"));

  auto run = runCommand(cmdCleanup, {"--out", backup.path(), "--manifest", "sqlite"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "stray.jpg\torphan\nremoved\t1\nskipped\t0\n");
  EXPECT_TRUE(backup.dir.exists("downloads.db-wal"));
  EXPECT_TRUE(backup.dir.exists("downloads.db-shm"));
  running->AddEntry(makeEntry("A2", "IMG_2.jpg", 5));
  running->Close();
  auto reopened = manifest::Default.Open(testing::realFs(), backup.path(), "sqlite");
  ASSERT_TRUE(reopened);
  ASSERT_TRUE((*reopened)->OpenAppend());
  EXPECT_EQ((*reopened)->Entries().size(), 2u) << "no recorded entry was lost";
  (*reopened)->Close();
}

// A record verify would reject cannot be trusted to name the files that
// stay: with one, the real file it meant would look like an orphan. Each
// case leaves IMG_1.jpg (which only the damaged record could have meant)
// and stray.txt in place.
TEST_F(CleanupTest, RefusesWhileARecordNamesNoFileOfTheBackup) {
  struct Case {
    const char* name;
    manifest::Entry entry;
    std::string format;
    std::string first;  // the first rejected record as the refusal shows it
  };
  manifest::Entry withMissingExtra = makeEntry("A1", "IMG_1.jpg", 5);
  withMissingExtra.ExtraFiles.push_back({"IMG_1.mov", 9, ""});
  const Case cases[] = {
      {"one changed character", makeEntry("A1", "IMG_l.jpg", 5), "jsonl", "A1 \"IMG_l.jpg\": missing"},
      {"a climb out of the backup", makeEntry("A1", "../IMG_1.jpg", 5), "jsonl",
       "A1 \"../IMG_1.jpg\": outside the backup"},
      {"an absolute path", makeEntry("A1", "/IMG_1.jpg", 5), "jsonl", "A1 \"/IMG_1.jpg\": outside the backup"},
      {"invalid UTF-8", makeEntry("A1", "IMG_\xff.jpg", 5), "sqlite", "A1 \"IMG_\\xff.jpg\": not valid UTF-8"},
      {"another size", makeEntry("A1", "IMG_1.jpg", 7), "jsonl", "A1 \"IMG_1.jpg\": 5 bytes, recorded 7"},
      {"a directory", makeEntry("A1", "Trips", 5), "jsonl", "A1 \"Trips\": not a regular file"},
      {"an extra file not there", withMissingExtra, "jsonl", "A1 \"IMG_1.mov\": missing"},
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (dryRun ? " (dry run)" : ""));
      BackupFixture b;
      b.dir.write("IMG_1.jpg", "hello");
      b.dir.write("stray.txt", "stray");
      b.dir.write("Trips/IMG_2.jpg", "world");
      b.record({c.entry, makeEntry("A2", "Trips/IMG_2.jpg", 5)}, c.format);
      const auto before = treeSnapshot(b.path());
      std::vector<std::string> args = {"--out", b.path(), "--manifest", c.format};
      if (dryRun) args.push_back("--dry-run");
      auto run = runCommand(cmdCleanup, args);
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, "error: cleanup refused: 1 record does not match the backup as it is (first: " + c.first +
                             "); run verify, and mend the backup first; nothing was removed\n");
      EXPECT_EQ(run.out, "");
      auto after = treeSnapshot(b.path());
      after.erase(".keepframe/lock");
      after.erase(".keepframe");
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(CleanupTest, ADirectoryThatIsNoBackupIsLeftAsItWas) {
  backup.dir.write("bin/keepframe", "a program");
  backup.dir.write("notes.txt", "the user's notes");
  const auto before = treeSnapshot(backup.path());
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> args = {"--out", backup.path()};
    if (dryRun) args.push_back("--dry-run");
    auto run = runCommand(cmdCleanup, args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "error: cleanup refused: " + backup.path() +
                           " holds no keepframe backup (no downloads.jsonl, downloads.db or .keepframe); nothing "
                           "was removed\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(treeSnapshot(backup.path()), before) << "not even the lock's directory is made";
  }
}

// An album directory kept on another disk behind a link is the user's
// arrangement: cleanup neither removes the link nor looks behind it.
TEST_F(CleanupTest, AnAlbumDirectoryThatIsALinkStaysWithEverythingBehindIt) {
  testing::ScratchDir elsewhere;
  elsewhere.write("Trips/IMG_2.jpg", "world");
  elsewhere.write("Trips/unrecorded.jpg", "not in the manifest");
  ASSERT_EQ(::symlink((elsewhere / "Trips").c_str(), (backup.dir / "Trips").c_str()), 0);
  backup.dir.write("IMG_1.jpg", "hello");
  backup.dir.write("stray.jpg", "stray");
  backup.record({makeEntry("A1", "IMG_1.jpg", 5), makeEntry("A2", "Trips/IMG_2.jpg", 5)});
  const auto outside = treeSnapshot(elsewhere.path());

  auto run = runCommand(cmdCleanup, {"--out", backup.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "stray.jpg\torphan\nremoved\t1\nskipped\t0\n");
  EXPECT_EQ(treeSnapshot(elsewhere.path()), outside);
  auto link = fs::lstatFile(backup.dir / "Trips");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->isSymlink);
}

// A backup started with --init in a home directory shares it with the
// user's own files: once the manifest records files, cleanup still judges
// only what a run could have placed there. In a backup of previews a plain
// photo name is the user's even beside the previews; in one of originals it
// is an original's.
TEST_F(CleanupTest, LeavesTheFilesOfADirectoryItSharesAlone) {
  struct Case {
    const char* name;
    manifest::Entry recorded;
    std::vector<std::string> orphans;  // in walk order
  };
  const Case cases[] = {
      {"previews", makeEntry("C6B2/L0/001", "Pictures/Trips/0001_C6B2_L0_001.jpg", 5),
       {"Pictures/Trips/0002_D7E3_L0_001.jpg", "Pictures/Trips/0002_D7E3_L0_001.xmp"}},
      {"originals", makeEntry("C6B2/L0/001", "Pictures/Trips/IMG_0001.JPG", 5),
       {"Pictures/Trips/0002_D7E3_L0_001.jpg", "Pictures/Trips/0002_D7E3_L0_001.xmp", "Pictures/Trips/holiday.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupFixture home;
    home.dir.write(c.recorded.Path, "hello");
    home.record({c.recorded});
    for (const char* users : {".bashrc", "notes.txt", "IMG_0002.JPG", "0001_C6B2_L0_001.jpg", "Documents/report.pdf",
                              "Documents/photo.jpg", "Documents/photo.xmp", "Pictures/Trips/notes.txt",
                              "Pictures/Trips/.hidden.jpg"}) {
      home.dir.write(users, "the user's");
    }
    for (const char* orphan : {"Pictures/Trips/0002_D7E3_L0_001.jpg", "Pictures/Trips/0002_D7E3_L0_001.xmp",
                                      "Pictures/Trips/holiday.jpg"}) {
      home.dir.write(orphan, "placed");
    }
    const size_t notOurs = 9 + 3 - c.orphans.size();
    std::string lines;
    for (const std::string& orphan : c.orphans) lines += orphan + "\torphan\n";

    auto dry = runCommand(cmdCleanup, {"--out", home.path(), "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(dry.out, lines + "would remove\t" + std::to_string(c.orphans.size()) + "\nskipped\t0\nnot ours\t" +
                           std::to_string(notOurs) + "\n");
    const auto before = treeSnapshot(home.path());
    auto run = runCommand(cmdCleanup, {"--out", home.path(), "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(",\"not_ours\":" + std::to_string(notOurs) + "}\n")) << run.out;
    auto expected = before;
    for (const std::string& orphan : c.orphans) EXPECT_EQ(expected.erase(orphan), 1u) << orphan;
    expected[".keepframe"] = "<dir>";
    expected[".keepframe/lock"] = std::to_string(::getpid()) + "\n";
    EXPECT_EQ(treeSnapshot(home.path()), expected);
  }
}

// After manifest repair dropped entries it could not read, their files are
// still the backup's: the next backup-all takes them up again. Until then
// cleanup keeps every file the damaged copy still names, and its sidecars,
// however the copy wrote the name; what no copy names goes as before.
TEST_F(CleanupTest, KeepsWhatADamagedManifestCopyStillNames) {
  backup.dir.write("Trips/IMG_1.jpg", "hello");
  backup.record({makeEntry("A1", "Trips/IMG_1.jpg", 5)});
  for (const char* placed : {"Trips/IMG_2.jpg", "Trips/IMG_2.xmp", "Trips/R&B.jpg", "Trips/IMG_3.jpg"}) {
    backup.dir.write(placed, "placed");
  }
  // The salvage's copy: one line cut off, one whole line it dropped with
  // its neighbour, a name the encoder escaped.
  backup.dir.write("downloads.jsonl.damaged-20260102T030405Z",
                   "{\"id\":\"A1\",\"path\":\"Trips/IMG_1.jpg\",\"size\":5}\n"
                   "{\"id\":\"A2\",\"path\":\"Trips/IMG_2.jpg\",\"si\xff\n"
                   "{\"id\":\"A5\",\"path\":\"Trips/R\\u0026B.jpg\",\"size\":6}\n");
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "removing");
    std::vector<std::string> args = {"--out", backup.path()};
    if (dryRun) args.push_back("--dry-run");
    auto run = runCommand(cmdCleanup, args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, dryRun ? "Trips/IMG_3.jpg\torphan\nwould remove\t1\nskipped\t0\nnot ours\t0\n"
                              : "Trips/IMG_3.jpg\torphan\nremoved\t1\nskipped\t0\n");
    EXPECT_EQ(run.err,
              "note: 3 files that a damaged manifest copy still names are kept; run keepframe backup-all to record "
              "them again\n");
  }
  for (const char* kept : {"Trips/IMG_2.jpg", "Trips/IMG_2.xmp", "Trips/R&B.jpg"}) {
    EXPECT_EQ(backup.dir.read(kept), "placed") << kept;
  }
  EXPECT_FALSE(backup.dir.exists("Trips/IMG_3.jpg"));

  // A copy that cannot be read could name anything: nothing goes.
  backup.dir.write("Trips/IMG_4.jpg", "placed");
  testing::FaultyFileSystem fs;
  fs.failPath(testing::FsCall::Read, "downloads.jsonl.damaged-*", EACCES);
  auto run = runCommand(cmdCleanup, {"--out", backup.path()}, static_cast<FileSystem&>(fs));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "error: cleanup refused: cannot read the damaged manifest copy "
                     "downloads.jsonl.damaged-20260102T030405Z: read " +
                         (backup.dir / "downloads.jsonl.damaged-20260102T030405Z") +
                         ": permission denied, which may name files a salvage dropped; nothing was removed\n");
  EXPECT_EQ(backup.dir.read("Trips/IMG_4.jpg"), "placed");
}

TEST(CleanupUsage, ReportsUsageAndManifestErrors) {
  testing::ScratchDir dir;
  ASSERT_TRUE(fs::mkdirAll(dir / "broken/downloads.jsonl", 0755));
  dir.write("broken/IMG_1.jpg", "hello");
  struct Case {
    std::vector<std::string> args;
    std::string errPrefix;
  };
  const Case cases[] = {
      {{}, "error: --out is required\n"},
      {{"--out", dir.path(), "--manifest", "csv"}, "error: unknown manifest format \"csv\" (use jsonl or sqlite)\n"},
      {{"--out", dir / "broken"},
       "error: " + (dir / "broken/downloads.jsonl") + " is not a regular file; keepframe keeps its own files there"},
      {{"--out", dir / "missing"}, "error: no backup at " + (dir / "missing") + ": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    auto run = runCommand(cmdCleanup, c.args);
    EXPECT_EQ(run.code, 1) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(run.err.starts_with(c.errPrefix)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace keepframe
