#include "base/scoped_override.h"
#include "maintenance/manifest_repair.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "backup_fixture.h"
#include "base/backup_lock.h"
#include "base/fs.h"
#include "base/paths.h"
#include "maintenance/load_entries.h"
#include "manifest/jsonl/store.h"
#include "manifest/open.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;
using testing::treeSnapshot;

const std::string kHelloSHA = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string k1234xSHA = "0be279b0410c665f298717233b46e9d013c0d2a2f5a261a2ec1effe62b7e2627";
const std::string kOldSHA(64, 'c');

class ManifestRepairTest : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override {
    fs::resetFuncs();
    manifest::jsonl::saveHook = nullptr;
  }

  const std::string& format() const { return GetParam(); }

  // One entry for every case of the walk, recorded in the parameter's
  // format; unreadable.jpg cannot be opened for its checksum.
  std::vector<manifest::Entry> buildBackup() {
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
    entries[6].Filename.clear();
    backup.dir.write("Album/grown.jpg", std::string(1234, 'x'));
    backup.dir.write("ok.jpg", "hello");
    backup.dir.write("summed.jpg", "changed since!");
    backup.dir.write("empty.jpg", "");
    backup.dir.write("unreadable.jpg", "hello");
    backup.record(entries, format());

    const std::string unreadable = backup.dir / "unreadable.jpg";
    fs::openFileFunc = [unreadable](const std::string& path, int flags, uint32_t perm) -> Result<fs::File> {
      if (path == unreadable) return Error{"open " + path + ": permission denied"};
      return fs::openFile(path, flags, perm);
    };
    return entries;
  }

  manifest::EntryMap recorded() {
    auto entries = loadManifestEntries(backup.path(), format());
    EXPECT_TRUE(entries) << entries.error().message;
    return entries ? *entries : manifest::EntryMap{};
  }

  BackupFixture backup;
};

TEST_P(ManifestRepairTest, CorrectsSizesAndSkipsWhatCannotBeRead) {
  std::vector<manifest::Entry> before = buildBackup();
  auto run = runCommand(cmdManifest, {"repair", "--out", backup.path(), "--manifest", format()});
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
  testing::ScratchDir elsewhere;
  elsewhere.write("taken.jpg", "twelve bytes");
  const manifest::Entry outside = makeEntry("A1", "../" + paths::base(elsewhere.path()) + "/taken.jpg", 5);
  backup.record({outside}, format());
  auto run =
      runCommand(cmdManifest, {"repair", "--out", backup.path(), "--manifest", format(), "--checksum", "sha256"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "repaired\t0\nskipped\t1\n");
  EXPECT_EQ(recorded()["A1"], outside);
}

TEST_P(ManifestRepairTest, AddsMissingChecksumsAndKeepsRecordedOnes) {
  std::vector<manifest::Entry> before = buildBackup();
  auto run =
      runCommand(cmdManifest, {"repair", "--out", backup.path(), "--manifest", format(), "--checksum", "sha256"});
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
  EXPECT_EQ(after["A8-unreadable"], before[7]);
}

TEST_P(ManifestRepairTest, DryRunReportsTheRealRunAndChangesNoByte) {
  buildBackup();
  const auto tree = treeSnapshot(backup.path());
  const std::vector<std::string> args = {"repair", "--out",      backup.path(), "--manifest",
                                         format(), "--checksum", "sha256"};
  std::vector<std::string> dryArgs = args;
  dryArgs.push_back("--dry-run");

  auto dry = runCommand(cmdManifest, dryArgs);
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(treeSnapshot(backup.path()), tree);

  auto real = runCommand(cmdManifest, args);
  EXPECT_EQ(real.code, 0) << real.err;
  EXPECT_EQ(dry.out, real.out);
  EXPECT_NE(treeSnapshot(backup.path()), tree) << "the real run records its repairs";
}

TEST_P(ManifestRepairTest, DryRunJsonIsOneDocument) {
  buildBackup();
  const auto tree = treeSnapshot(backup.path());
  auto run = runCommand(cmdManifest, {"repair", "--out", backup.path(), "--manifest", format(), "--checksum", "sha256",
                                      "--dry-run", "--json"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"entries\":[{\"id\":\"A1-grown\",\"path\":\"Album/grown.jpg\"},{\"id\":\"A2-ok\",\"path\":\"ok.jpg\"}],"
            "\"repaired\":2,\"skipped\":5}\n");
  EXPECT_EQ(treeSnapshot(backup.path()), tree);
}

TEST_P(ManifestRepairTest, DryRunDoesNotConvertTheOtherFormat) {
  const std::string other = format() == "jsonl" ? "sqlite" : "jsonl";
  backup.dir.write("a.jpg", "hello");
  backup.record({makeEntry("A1", "a.jpg", 0)}, other);
  const auto tree = treeSnapshot(backup.path());

  auto run = runCommand(cmdManifest, {"repair", "--out", backup.path(), "--manifest", format(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "A1\ta.jpg\trepaired\nrepaired\t1\nskipped\t0\n");
  EXPECT_EQ(treeSnapshot(backup.path()), tree);
}

TEST_P(ManifestRepairTest, DryRunWithoutManifestCreatesNothing) {
  const std::string out = backup.dir / "new";
  auto run = runCommand(cmdManifest, {"repair", "--out", out, "--manifest", format(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "repaired\t0\nskipped\t0\n");
  EXPECT_FALSE(backup.dir.exists("new"));
}

TEST_P(ManifestRepairTest, RefusesWhileAnotherRunHoldsTheBackup) {
  buildBackup();
  auto held = lockBackup(backup.path());
  ASSERT_TRUE(held) << held.error().message;
  const auto tree = treeSnapshot(backup.path());
  auto run = runCommand(cmdManifest, {"repair", "--out", backup.path(), "--manifest", format()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "error: " + backup.path() + " is in use by another keepframe run (pid " +
                         std::to_string(::getpid()) + ")\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(treeSnapshot(backup.path()), tree);

  // A dry run writes nothing, so it needs no lock.
  run = runCommand(cmdManifest, {"repair", "--out", backup.path(), "--manifest", format(), "--dry-run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "A1-grown\tAlbum/grown.jpg\trepaired\nA8-unreadable\tunreadable.jpg\trepaired\n"
                     "repaired\t2\nskipped\t4\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, ManifestRepairTest, ::testing::Values("jsonl", "sqlite"));

class ManifestRepairJsonlTest : public ::testing::Test {
 protected:
  void TearDown() override { manifest::jsonl::saveHook = nullptr; }
  BackupFixture backup;
};

TEST_F(ManifestRepairJsonlTest, AppendsALineThatSupersedesTheEntry) {
  // An entry without a path is found by its file name.
  const std::string line = R"({"id":"A1","filename":"a.jpg","size":3,"cloud":"iCloud","exported":1700000000})"
                           "\n";
  backup.dir.write("downloads.jsonl", line);
  backup.dir.write("a.jpg", "hello");
  auto run = runCommand(cmdManifest, {"repair", "--out", backup.path()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "A1\ta.jpg\trepaired\nrepaired\t1\nskipped\t0\n");
  EXPECT_EQ(backup.dir.read("downloads.jsonl"),
            line + R"({"id":"A1","filename":"a.jpg","path":"a.jpg","size":5,"cloud":"iCloud","exported":1700000000})"
                   "\n");

  // Nothing is left to repair.
  EXPECT_EQ(runCommand(cmdManifest, {"repair", "--out", backup.path()}).out, "repaired\t0\nskipped\t0\n");
}

TEST_F(ManifestRepairJsonlTest, FailedSaveIsAnError) {
  backup.dir.write("a.jpg", "hello");
  backup.record({makeEntry("A1", "a.jpg", 0)});
  ScopedOverride<manifest::jsonl::SyncFn> hook(
      manifest::jsonl::saveHook, []() -> Result<void> { return Error{"sync downloads.jsonl: input/output error"}; });
  auto run = runCommand(cmdManifest, {"repair", "--out", backup.path()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "error: sync downloads.jsonl: input/output error\n");
}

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
    auto run = runCommand(cmdManifest, c.args);
    EXPECT_EQ(run.code, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(dir.exists("backup"));
}

TEST(ManifestRepairUsage, ManifestThatCannotBePreparedIsAnError) {
  testing::ScratchDir dir;
  ASSERT_TRUE(fs::mkdirAll(dir / "downloads.jsonl", 0755));
  auto run = runCommand(cmdManifest, {"repair", "--out", dir.path()});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.starts_with("error: ")) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace keepframe
