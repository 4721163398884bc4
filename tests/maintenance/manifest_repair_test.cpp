/*
 * Tests manifest repair, run as cmdManifest with the repair subcommand, on both manifest formats.
 * Most tests build a backup with BackupFixture, run the command through runCommand, then read the
 * manifest back with loadManifestEntries and compare entries, while treeSnapshot checks that dry
 * runs and refused runs change no byte. A FaultyFileSystem injects failing opens or syncs at
 * chosen paths, or runs a hook before a call; a FakeBridge supplies the cancel an interrupt would
 * send. Further groups cover the backup lock, argument checks, salvage of damaged manifests and an
 * interrupted run.
 */
#include "maintenance/manifest_repair.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "backup_fixture.h"
#include "base/backup_lock.h"
#include "base/fs.h"
#include "base/paths.h"
#include "maintenance/load_entries.h"
#include "maintenance/verify.h"
#include "manifest/jsonl/store.h"
#include "manifest/open.h"
#include "support/case_name.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::kHelloSHA;

using testing::BackupFixture;
using testing::FakeBridge;
using testing::makeEntry;
using testing::runCommand;
using testing::treeSnapshot;

// The command as a run that is never interrupted.
int repair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  FakeBridge bridge;
  return cmdManifest(args, out, err, bridge);
}

// The same through `fs`.
auto repairOn(FileSystem& fs) {
  // The callable captures fs by reference, so the file system must outlive it, and any failure set
  // on it applies to every run made with it.
  return [&fs](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    FakeBridge bridge;
    return cmdManifest(args, out, err, bridge, fs);
  };
}
// This is the checksum expected for Album/grown.jpg once repair hashes it; kOldSHA is recorded
// against summed.jpg without matching it, to show that a recorded checksum is kept rather than
// recomputed.
const std::string k1234xSHA = "0be279b0410c665f298717233b46e9d013c0d2a2f5a261a2ec1effe62b7e2627";
const std::string kOldSHA(64, 'c');

class ManifestRepairTest : public ::testing::TestWithParam<std::string> {
 protected:
  testing::FaultyFileSystem fs;

  const std::string& format() const { return GetParam(); }

  // One entry for every case of the walk, recorded in the parameter's
  // format; unreadable.jpg cannot be opened for its checksum.
  std::vector<manifest::Entry> buildBackup() {
    // Against the files written below, grown is recorded as 0 but holds 1234 bytes, ok and summed
    // match their 5 and 14 bytes, missing has no file, empty has zero bytes, Album is a directory,
    // nopath names nothing, and unreadable is recorded as 1 against 5 bytes.
    std::vector<manifest::Entry> entries = {
        makeEntry("A1-grown", "Album/grown.jpg", 0),
        makeEntry("A2-ok", "ok.jpg", 5),
        makeEntry("A3-summed", "summed.jpg", 14, kOldSHA),
        makeEntry("A4-missing", "missing.jpg", 5),
        makeEntry("A5-empty", "empty.jpg", 5),
        makeEntry("A6-directory", "Album", 5),
        makeEntry("A7-nopath", "", 5),
        makeEntry("A8-unreadable", "unreadable.jpg", 1),
    };
    // Clearing the file name as well leaves A7 with neither a path nor a name to be found by.
    entries[6].Filename.clear();
    backup.dir.write("Album/grown.jpg", std::string(1234, 'x'));
    backup.dir.write("ok.jpg", "hello");
    backup.dir.write("summed.jpg", "changed since!");
    backup.dir.write("empty.jpg", "");
    backup.dir.write("unreadable.jpg", "hello");
    backup.record(entries, format());

    const std::string unreadable = backup.dir / "unreadable.jpg";
    // Only opening for reading fails, so the size can still be read: a size-only run repairs this
    // entry, while a --checksum run must skip it.
    fs.failPath(testing::FsCall::OpenRead, unreadable, EACCES);
    return entries;
  }

  manifest::EntryMap recorded() {
    auto entries = loadManifestEntries(backup.path(), format());
    EXPECT_TRUE(entries) << entries.error().message;
    return entries ? entries->entries() : manifest::EntryMap{};
  }

  BackupFixture backup;
};

TEST_P(ManifestRepairTest, CorrectsSizesAndSkipsWhatCannotBeRead) {
  std::vector<manifest::Entry> before = buildBackup();
  // Without --checksum only sizes are compared, so ok and summed are neither repaired nor skipped:
  // of 8 entries, 2 are repaired and 4 skipped (missing, empty, directory, no path).
  auto run = runCommand(repairOn(fs), {"repair", "--out", backup.path(), "--manifest", format()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "A1-grown\tAlbum/grown.jpg\trepaired\n"
            "A8-unreadable\tunreadable.jpg\trepaired\n"
            "repaired\t2\nskipped\t4\n");

  manifest::EntryMap after = recorded();
  ASSERT_EQ(after.size(), before.size());
  for (manifest::Entry expected : before) {
    if (expected.ID == "A1-grown") expected.Size = 1234;
    if (expected.ID == "A8-unreadable") expected.Size = 5;
    if (expected.ID == "A7-nopath") continue;  // stored with a path the backend derives
    EXPECT_EQ(after[expected.ID], expected) << expected.ID;
  }
}

// A record naming a file outside the backup is not repaired from that file.
TEST_P(ManifestRepairTest, AFileOutsideTheBackupIsNotTakenForTheRecordedOne) {
  // The recorded path climbs out of the backup with ../ into the other scratch directory, where a
  // 12-byte file of that name exists; repair must count the entry as skipped and leave the record
  // as it was.
  testing::ScratchDir elsewhere;
  elsewhere.write("taken.jpg", "twelve bytes");
  const manifest::Entry outside = makeEntry("A1", "../" + paths::base(elsewhere.path()) + "/taken.jpg", 5);
  backup.record({outside}, format());
  auto run =
      runCommand(repairOn(fs), {"repair", "--out", backup.path(), "--manifest", format(), "--checksum", "sha256"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "repaired\t0\nskipped\t1\n");
  EXPECT_EQ(recorded()["A1"], outside);
}

TEST_P(ManifestRepairTest, AddsMissingChecksumsAndKeepsRecordedOnes) {
  std::vector<manifest::Entry> before = buildBackup();
  // With --checksum sha256, ok also gains a checksum and unreadable joins the skipped, giving 2
  // and 5; summed keeps kOldSHA and is not counted.
  auto run =
      runCommand(repairOn(fs), {"repair", "--out", backup.path(), "--manifest", format(), "--checksum", "sha256"});
  EXPECT_EQ(run.code, 0) << run.err;
  // The unreadable file is skipped, and its size is not corrected either.
  EXPECT_EQ(run.out,
            "A1-grown\tAlbum/grown.jpg\trepaired\n"
            "A2-ok\tok.jpg\trepaired\n"
            "repaired\t2\nskipped\t5\n");

  manifest::EntryMap after = recorded();
  EXPECT_EQ(after["A1-grown"].Size, 1234);
  EXPECT_EQ(after["A1-grown"].Checksum, k1234xSHA);
  EXPECT_EQ(after["A2-ok"].Checksum, kHelloSHA);
  EXPECT_EQ(after["A3-summed"].Checksum, kOldSHA) << "a recorded checksum is never recomputed";
  // before[7] is the entry as recorded, with size 1, so a skipped entry keeps even its wrong size.
  EXPECT_EQ(after["A8-unreadable"], before[7]);
}

TEST_P(ManifestRepairTest, DryRunReportsTheRealRunAndChangesNoByte) {
  buildBackup();
  const auto tree = treeSnapshot(backup.path());
  const std::vector<std::string> args = {"repair", "--out",      backup.path(), "--manifest",
                                         format(), "--checksum", "sha256"};
  std::vector<std::string> dryArgs = args;
  dryArgs.push_back("--dry-run");

  auto dry = runCommand(repairOn(fs), dryArgs);
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(treeSnapshot(backup.path()), tree);

  auto real = runCommand(repairOn(fs), args);
  EXPECT_EQ(real.code, 0) << real.err;
  EXPECT_EQ(dry.out, real.out);
  // Without this check, an unchanged tree after the dry run would also pass if neither run did
  // anything.
  EXPECT_NE(treeSnapshot(backup.path()), tree) << "the real run records its repairs";
}

TEST_P(ManifestRepairTest, DryRunJsonIsOneDocument) {
  buildBackup();
  const auto tree = treeSnapshot(backup.path());
  auto run = runCommand(repairOn(fs), {"repair", "--out", backup.path(), "--manifest", format(), "--checksum", "sha256",
                                       "--dry-run", "--json"});
  EXPECT_EQ(run.code, 0) << run.err;
  // The report is one object holding the would-be repairs as id and path pairs, then the counts,
  // ending in a single newline.
  EXPECT_EQ(run.out,
            "{\"entries\":[{\"id\":\"A1-grown\",\"path\":\"Album/grown.jpg\"},{\"id\":\"A2-ok\",\"path\":\"ok.jpg\"}],"
            "\"repaired\":2,\"skipped\":5}\n");
  EXPECT_EQ(treeSnapshot(backup.path()), tree);
}

// The entry is recorded only in the other format, with size 0 against 5 bytes on disk; the dry run
// still finds and reports it, yet no file changes.
TEST_P(ManifestRepairTest, DryRunDoesNotConvertTheOtherFormat) {
  const std::string other = format() == "jsonl" ? "sqlite" : "jsonl";
  backup.dir.write("a.jpg", "hello");
  backup.record({makeEntry("A1", "a.jpg", 0)}, other);
  const auto tree = treeSnapshot(backup.path());

  auto run = runCommand(repairOn(fs), {"repair", "--out", backup.path(), "--manifest", format(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "A1\ta.jpg\trepaired\nrepaired\t1\nskipped\t0\n");
  EXPECT_EQ(treeSnapshot(backup.path()), tree);
}

TEST_P(ManifestRepairTest, DryRunWithoutManifestCreatesNothing) {
  // For a directory that does not exist, the dry run reports zero counts and creates nothing,
  // whereas a real run refuses such a directory.
  const std::string out = backup.dir / "new";
  auto run = runCommand(repairOn(fs), {"repair", "--out", out, "--manifest", format(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "repaired\t0\nskipped\t0\n");
  EXPECT_FALSE(backup.dir.exists("new"));
}

TEST_P(ManifestRepairTest, RefusesWhileAnotherRunHoldsTheBackup) {
  buildBackup();
  // This test process takes the lock through the real file system, so the error names this
  // process's pid.
  auto held = lockBackup(testing::realFs(), backup.path());
  ASSERT_TRUE(held) << held.error().message;
  const auto tree = treeSnapshot(backup.path());
  auto run = runCommand(repairOn(fs), {"repair", "--out", backup.path(), "--manifest", format()});
  // Exit code 1, nothing on stdout and an unchanged tree show that the refusal comes before any
  // write.
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "error: " + backup.path() + " is in use by another keepframe run (pid " +
                         std::to_string(::getpid()) + ")\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(treeSnapshot(backup.path()), tree);

  // A dry run writes nothing, so it needs no lock.
  run = runCommand(repairOn(fs), {"repair", "--out", backup.path(), "--manifest", format(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  // This is the same report as a size-only run on this backup: 2 repaired, 4 skipped.
  EXPECT_EQ(run.out, "A1-grown\tAlbum/grown.jpg\trepaired\nA8-unreadable\tunreadable.jpg\trepaired\n"
                     "repaired\t2\nskipped\t4\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, ManifestRepairTest, ::testing::Values("jsonl", "sqlite"), testing::ParamAsName());

// These tests pass no --manifest and find their manifest in downloads.jsonl.
class ManifestRepairJsonlTest : public ::testing::Test {
 protected:
  BackupFixture backup;
  testing::FaultyFileSystem fs;
};

TEST_F(ManifestRepairJsonlTest, AppendsALineThatSupersedesTheEntry) {
  // An entry without a path is found by its file name.
  const std::string line = R"({"id":"A1","filename":"a.jpg","size":3,"cloud":"iCloud","exported":1700000000})"
                           "\n";
  // The record has no path and a size of 3, while a.jpg holds 5 bytes.
  backup.dir.write("downloads.jsonl", line);
  backup.dir.write("a.jpg", "hello");
  auto run = runCommand(repairOn(fs), {"repair", "--out", backup.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "A1\ta.jpg\trepaired\nrepaired\t1\nskipped\t0\n");
  // The first line stays as it was; the repair is a second full line with the same id, now with a
  // path and size 5, and the other fields carried over.
  EXPECT_EQ(backup.dir.read("downloads.jsonl"),
            line + R"({"id":"A1","filename":"a.jpg","path":"a.jpg","size":5,"cloud":"iCloud","exported":1700000000})"
                   "\n");

  // Nothing is left to repair.
  EXPECT_EQ(runCommand(repairOn(fs), {"repair", "--out", backup.path()}).out, "repaired\t0\nskipped\t0\n");
}

TEST_F(ManifestRepairJsonlTest, FailedSaveIsAnError) {
  backup.dir.write("a.jpg", "hello");
  backup.record({makeEntry("A1", "a.jpg", 0)});
  // Syncing downloads.jsonl fails with EIO, which must become exit code 1 and an error naming the
  // call and the full path.
  fs.failPath(testing::FsCall::Sync, "downloads.jsonl", EIO);
  auto run = runCommand(repairOn(fs), {"repair", "--out", backup.path()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "error: sync " + backup.dir / "downloads.jsonl" + ": input/output error\n");
}

// Each bad call exits 1 with one error line and nothing on stdout, and the backup directory is
// never created; the subcommand must come first, --out is required, and --checksum is
// case-sensitive, so SHA256 is refused.
TEST(ManifestRepairUsage, RejectsBadArgumentsBeforeTouchingTheBackup) {
  testing::ScratchDir dir;
  const std::string out = dir / "backup";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "error: expected manifest repair\n"},
      {{"check", "--out", out}, "error: expected manifest repair\n"},
      {{"--out", out, "repair"}, "error: expected manifest repair\n"},
      {{"repair"}, "error: --out is required\n"},
      {{"repair", "--out", out, "--checksum", "md5"}, "error: --checksum must be none or sha256, got \"md5\"\n"},
      {{"repair", "--out", out, "--checksum", "SHA256"}, "error: --checksum must be none or sha256, got \"SHA256\"\n"},
      {{"repair", "--out", out, "--manifest", "xml"}, "error: unknown manifest format \"xml\" (use jsonl or sqlite)\n"},
  };
  for (const Case& c : cases) {
    auto run = runCommand(repair, c.args);
    EXPECT_EQ(run.code, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(dir.exists("backup"));
}

// Both a directory of photos with no manifest and a directory that does not exist are refused with
// the same message.
TEST(ManifestRepairUsage, ADirectoryThatIsNoBackupIsLeftAsItWas) {
  testing::ScratchDir dir;
  dir.write("album/IMG_1.jpg", "a photo");
  const auto before = treeSnapshot(dir.path());
  FakeBridge bridge;
  for (const std::string& out : {dir / "album", dir / "missing"}) {
    auto run = runCommand(cmdManifest, {"repair", "--out", out}, static_cast<Bridge&>(bridge));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "error: " + out + " holds no keepframe backup (no downloads.jsonl, downloads.db or .keepframe)\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(treeSnapshot(dir.path()), before) << "neither a manifest nor the lock is made";
}

TEST(ManifestRepairUsage, ManifestThatCannotBePreparedIsAnError) {
  testing::ScratchDir dir;
  // Here downloads.jsonl is a directory, so the manifest cannot be opened; only the error prefix
  // is checked.
  ASSERT_TRUE(fs::mkdirAll(dir / "downloads.jsonl", 0755));
  auto run = runCommand(repair, {"repair", "--out", dir.path()});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.starts_with("error: ")) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace keepframe

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;

// The kept copies of a damaged manifest: name -> bytes.
std::map<std::string, std::string> damagedCopies(const BackupFixture& backup, const std::string& manifestName) {
  // Only the top level of the backup is scanned, and each copy is keyed by its file name; the part
  // after .damaged- carries a time stamp, so copies are matched by prefix.
  std::map<std::string, std::string> copies;
  for (const auto& item : std::filesystem::directory_iterator(backup.path())) {
    const std::string name = item.path().filename();
    if (name.starts_with(manifestName + ".damaged-")) copies[name] = backup.dir.read(name);
  }
  return copies;
}

// Overwrites one page of the database with garbage, as a bad disk block
// would: the first page past the schema that holds rows of the table.
void damageOneTablePage(const std::string& path) {
  auto content = fs::readFile(path);
  ASSERT_TRUE(content);
  std::string bytes = *content;
  const size_t pageSize = 1024;
  // Pages are taken to be 1024 bytes, and page n starts at byte (n - 1) * 1024: page 2 starts at
  // 1024 and is only looked at when the file holds at least 2048 bytes, which keeps the overwrite
  // inside the file; page 1, which opens with the database header, is passed over.
  for (size_t page = 2; page * pageSize <= bytes.size(); ++page) {
    const size_t at = (page - 1) * pageSize;
    if (bytes[at] != 0x0D) continue;  // not a table leaf
    // Every byte of this one page becomes 0xA5 and the function returns, so exactly one page is
    // damaged.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), pageSize, '\xA5');
    ASSERT_TRUE(fs::writeFile(path, bytes, 0644));
    return;
  }
  // This is reached only when no page is a table leaf, which would leave the case without damage.
  FAIL() << "no table leaf page in " << path;
}

// A damaged manifest is salvaged: every entry that can be read becomes the
// manifest, the damaged file is kept whole beside it, the lost entries are
// counted and named where their IDs can be read, and verify works again.
TEST(ManifestSalvage, EachDamagedManifestIsSalvagedAndVerifyPassesAgain) {
  struct Case {
    std::string name;
    std::string format;
    int entries;  // recorded before the damage
    std::function<void(BackupFixture&)> damage;
    std::string lostLines;  // the exact "<id>\tlost" lines, or "*" when they depend on the page layout
    int64_t lost;           // or -1 when it depends on the page layout
  };
  const Case cases[] = {
      {"torn last line", "jsonl", 4,
       [](BackupFixture& b) {
         // The partial line still shows its id, so T-torn is named as lost and counted, and all 4
         // earlier entries survive.
         b.dir.write("downloads.jsonl", b.dir.read("downloads.jsonl") + R"({"id":"T-torn","filename":"t.jpg","pa)");
       },
       "T-torn\tlost\n", 1},
      {"garbage in the middle", "jsonl", 4,
       [](BackupFixture& b) {
         std::string text = b.dir.read("downloads.jsonl");
         // This line after the first one has no readable id, so it counts as 1 lost but names
         // none, and the 4 entries around it survive.
         text.insert(text.find('\n') + 1, "\x01\x7f garbage {{\n");
         b.dir.write("downloads.jsonl", text);
       },
       "", 1},
      {"a newer line torn", "jsonl", 4,
       [](BackupFixture& b) {
         // The cut line is a newer record of an existing id, so E-0002 is named as lost; since
         // only 3 of 4 are expected salvaged below, its earlier good line is not kept either.
         b.dir.write("downloads.jsonl", b.dir.read("downloads.jsonl") + R"({"id":"E-0002","filename":)" "\n");
       },
       "E-0002\tlost\n", 1},
      {"damaged page", "sqlite", 300, [](BackupFixture& b) { damageOneTablePage(b.dir / "downloads.db"); }, "*", -1},
      {"truncated database", "sqlite", 300,
       [](BackupFixture& b) {
         const std::string path = b.dir / "downloads.db";
         // Half the file is cut off, so the rows and pages past the middle are gone.
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path) / 2)), 0);
       },
       "*", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupFixture backup;
    std::vector<manifest::Entry> entries;
    // Each size is 3 + i % 50 (E-0051 gets 4), and the file written matches it, so after salvage
    // repair finds no size to fix.
    for (int i = 0; i < c.entries; ++i) {
      const std::string id = fmt::format("E-{:04}", i);
      entries.push_back(makeEntry(id, "Album/" + id + ".jpg", 3 + i % 50));
      backup.dir.write("Album/" + id + ".jpg", std::string(static_cast<size_t>(3 + i % 50), 'p'));
    }
    backup.record(entries, c.format);
    c.damage(backup);
    const std::string manifestName = c.format == "jsonl" ? "downloads.jsonl" : "downloads.db";
    const std::string damagedBytes = backup.dir.read(manifestName);
    // A case whose damage verify does not notice would test nothing, so it stops here.
    ASSERT_NE(runCommand(cmdVerify, {"--out", backup.path(), "--manifest", c.format}).code, 0)
        << "the damage went unnoticed";

    auto dry = runCommand(repair, {"repair", "--out", backup.path(), "--manifest", c.format, "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(backup.dir.read(manifestName), damagedBytes) << "the dry run wrote";
    EXPECT_TRUE(damagedCopies(backup, manifestName).empty()) << "the dry run kept a copy";

    auto dryJson =
        runCommand(repair, {"repair", "--out", backup.path(), "--manifest", c.format, "--dry-run", "--json"});
    EXPECT_EQ(dryJson.code, 0) << dryJson.err;

    auto run = runCommand(repair, {"repair", "--out", backup.path(), "--manifest", c.format});
    ASSERT_EQ(run.code, 0) << run.err;
    auto copies = damagedCopies(backup, manifestName);
    // The real run keeps exactly one copy, byte for byte the damaged file.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.begin()->second, damagedBytes);

    auto now = loadManifestEntries(backup.path(), c.format);
    ASSERT_TRUE(now) << now.error().message;
    const auto salvaged = static_cast<int64_t>(now->size());
    EXPECT_GT(salvaged, 0);
    for (const auto& [id, entry] : now->entries()) {
      // The id's digits give its index: E-0042 yields 0042, so index 42, and each salvaged entry
      // must equal what was recorded before the damage.
      EXPECT_EQ(entry, entries[static_cast<size_t>(std::stoi(id.substr(2)))]) << id;
    }
    // The lines: lost IDs, the kept copy, the counts, then the size repair.
    std::string lostLines;
    int64_t lost = c.lost;
    // The sqlite cases work out their figures here: lost is the recorded count less the salvaged
    // one, and for the damaged page each recorded id now missing is expected as a lost line.
    if (c.lostLines == "*") {
      lost = c.entries - salvaged;
      if (c.name == "damaged page") {
        EXPECT_GT(lost, 0);
        for (const manifest::Entry& e : entries) {
          if (!now->find(e.ID)) lostLines += e.ID + "\tlost\n";
        }
      } else {
        // Past the cut, the rows and their index pages are both gone: the
        // count is of the IDs still named.
        lostLines = run.out.substr(0, run.out.find("kept\t"));
        // Counting newlines counts the named ids: 3 lines before kept give a lost count of 3.
        lost = static_cast<int64_t>(std::count(lostLines.begin(), lostLines.end(), '\n'));
      }
    } else {
      lostLines = c.lostLines;
      EXPECT_EQ(salvaged, c.entries - (c.name == "a newer line torn" ? 1 : 0));
    }
    // Repaired and skipped stay 0 because every salvaged entry already matches its file.
    const std::string counts = "\nsalvaged\t" + std::to_string(salvaged) + "\nlost\t" + std::to_string(lost) +
                               "\nrepaired\t0\nskipped\t0\n";
    EXPECT_EQ(run.out, lostLines + "kept\t" + backup.dir / copies.begin()->first + counts);
    // The same, but for the copy's time stamp, which may be a second earlier.
    const std::string wouldKeep = lostLines + "would keep\t" + backup.dir / manifestName + ".damaged-";
    EXPECT_TRUE(dry.out.starts_with(wouldKeep)) << dry.out;
    EXPECT_TRUE(dry.out.ends_with(counts)) << dry.out;
    // "would keep" has 10 characters against 4 in "kept", so the dry output is 6 longer and its
    // copy name is as long as the real one.
    EXPECT_EQ(dry.out.size(), run.out.size() + 6) << dry.out;  // "would keep" for "kept"
    // The same as one JSON document: the counts after the kept copy.
    EXPECT_TRUE(dryJson.out.starts_with("{\"entries\":[],\"repaired\":0,\"skipped\":0,\"would_keep\":\"" +
                                        backup.dir / manifestName + ".damaged-"))
        << dryJson.out;
    EXPECT_NE(dryJson.out.find("\",\"salvaged\":" + std::to_string(salvaged) + ",\"lost\":" + std::to_string(lost) +
                               ",\"lost_ids\":["),
              std::string::npos)
        << dryJson.out;

    auto verified = runCommand(cmdVerify, {"--out", backup.path(), "--manifest", c.format});
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    // A second repair finds nothing damaged.
    EXPECT_EQ(runCommand(repair, {"repair", "--out", backup.path(), "--manifest", c.format}).out,
              "repaired\t0\nskipped\t0\n");
  }
}

}  // namespace
}  // namespace keepframe

namespace keepframe {
namespace {

// Interrupted, repair stops after the file it is on: the entries it
// recorded are saved, the rest untouched, and it exits 130.
TEST(ManifestRepairInterrupted, StopsAfterTheFileItIsOnAndKeepsWhatItRecorded) {
  // The files match their recorded sizes but have no checksums, so --checksum sha256 would give
  // each one; the cancel comes while a.jpg is opened, so C1 gets its checksum and C2 and C3 stay
  // as recorded.
  for (const std::string format : {"jsonl", "sqlite"}) {
    SCOPED_TRACE(format);
    BackupFixture backup;
    backup.dir.write("a.jpg", "hello");
    backup.dir.write("b.jpg", "world!");
    backup.dir.write("c.jpg", "seven..");
    backup.record({makeEntry("C1", "a.jpg", 5), makeEntry("C2", "b.jpg", 6), makeEntry("C3", "c.jpg", 7)}, format);
    FakeBridge bridge;
    const std::string first = backup.dir / "a.jpg";
    testing::FaultyFileSystem fs;
    fs.before(testing::FsCall::OpenRead, [&](const std::string& path) {
      if (path == first) bridge.Cancel();  // Ctrl-C while the first file is hashed
    });
    std::ostringstream out, err;
    const int code = cmdManifest({"repair", "--out", backup.path(), "--manifest", format, "--checksum", "sha256"}, out,
                                 err, bridge, fs);
    // 130 marks the interrupt, yet C1's line and the counts are still printed, and its repair is
    // saved.
    EXPECT_EQ(code, 130) << err.str();
    EXPECT_EQ(out.str(), "C1\ta.jpg\trepaired\nrepaired\t1\nskipped\t0\n");
    auto entries = loadManifestEntries(backup.path(), format);
    ASSERT_TRUE(entries) << entries.error().message;
    EXPECT_EQ(entries->entries()["C1"], makeEntry("C1", "a.jpg", 5, kHelloSHA));
    EXPECT_EQ(entries->entries()["C2"], makeEntry("C2", "b.jpg", 6));
    EXPECT_EQ(entries->entries()["C3"], makeEntry("C3", "c.jpg", 7));
  }
}

}  // namespace
}  // namespace keepframe
