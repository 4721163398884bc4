// A backup made read-only, read by someone without write access: the
// reading commands succeed and change no byte, for both manifest kinds.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/paths.h"
#include "support/case_name.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"
#include "support/built_programs.h"

namespace keepframe {
namespace {

using testing::ProcessResult;
using testing::runProcess;

using testing::sampleTool;

// Takes every write bit off (or puts the owner's back).
void setWritable(const std::string& root, bool writable) {
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::filesystem::permissions(item.path(), std::filesystem::perms::owner_write,
                                 writable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove);
    std::filesystem::permissions(item.path(), std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }
  std::filesystem::permissions(root, std::filesystem::perms::owner_write,
                               writable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove);
}

class ReadOnlyBackup : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Another user must be able to reach the scratch directory.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    ASSERT_TRUE(fs::mkdirAll(scratch / "cache", 0777));
    ASSERT_EQ(::chmod((scratch / "cache").c_str(), 0777), 0);
    // The test program's own empty configuration is private to its user.
    const std::string config = scratch.write("empty.toml", "");
    ASSERT_EQ(::chmod(config.c_str(), 0644), 0);
    env = {{"KEEPFRAME_LIBRARY", scratch / "library"},
           {"HOME", scratch / "home"},
           {"XDG_CACHE_HOME", scratch / "cache"},
           {"KEEPFRAME_CONFIG", config}};
    // The build may sit where only its owner can reach it (a home
    // directory); the other user runs a copy.
    std::filesystem::copy_file(KEEPFRAME_BINARY, program());
    ASSERT_EQ(::chmod(program().c_str(), 0755), 0);
  }
  void TearDown() override {
    if (fs::statFile(backup())) setWritable(backup(), true);
  }

  // The program, run by an unprivileged user when the tests run as root
  // (root would write through any permission bit).
  ProcessResult keepframe(std::vector<std::string> args, bool asOtherUser) {
    args.insert(args.begin(), program());
    if (asOtherUser && ::geteuid() == 0) {
      args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    return runProcess(args, env);
  }

  std::string backup() const { return scratch / "backup"; }
  std::string program() const { return scratch / "keepframe"; }

  testing::ScratchDir scratch;
  std::map<std::string, std::string> env;
};

TEST_P(ReadOnlyBackup, ReadingCommandsSucceedAndChangeNothing) {
  const std::string& manifest = GetParam();
  ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "6", "--size", "320x240"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ProcessResult backed = keepframe({"backup-all", "--out", backup(), "--manifest", manifest, "--sidecar", "xmp",
                                    "--checksum", "sha256", "--log"},
                                   false);
  ASSERT_EQ(backed.exitCode, 0) << backed.err;
  setWritable(backup(), false);
  const auto before = testing::treeListing(backup());

  const std::vector<std::vector<std::string>> commands = {
      {"report", "--out", backup(), "--manifest", manifest},
      {"status", "--out", backup(), "--manifest", manifest, "--json"},
      {"verify", "--out", backup(), "--manifest", manifest, "--deep", "--sidecar"},
      {"doctor", "--out", backup(), "--manifest", manifest},
      {"failures", "list", "--out", backup()},
      // The other kind is read where it is, not converted.
      {"status", "--out", backup(), "--manifest", manifest == "jsonl" ? "sqlite" : "jsonl"},
      {"cleanup", "--out", backup(), "--manifest", manifest, "--dry-run"},
      {"manifest", "repair", "--out", backup(), "--manifest", manifest, "--dry-run"},
  };
  for (const auto& command : commands) {
    ProcessResult run = keepframe(command, true);
    EXPECT_EQ(run.exitCode, 0) << command[0] << " " << command[1] << "\n" << run.out << run.err;
    EXPECT_EQ(run.err.find("error"), std::string::npos) << command[0] << "\n" << run.err;
    EXPECT_TRUE(testing::treeListing(backup()) == before) << command[0] << " " << command[1] << " changed the backup";
  }
  ProcessResult status = keepframe({"status", "--out", backup(), "--manifest", manifest, "--json"}, true);
  EXPECT_TRUE(status.out.find("\"entries\":0") == std::string::npos) << status.out;
}

// A writer killed with the database open leaves its write-ahead log (with
// committed rows) or, on a rollback-journal database, a hot journal.
// Reading commands, run without write access, read past either and change
// nothing.
TEST_F(ReadOnlyBackup, ADatabaseAKilledWriterLeftIsReadWithoutWriting) {
  struct Case {
    std::string name;
    std::string setup;  // statements before the killed writer
    std::string killedWriter;
    std::string leftBehind;
    std::string entries;  // in status --json: the six photos make twelve assets
  };
  const Case cases[] = {
      {"write-ahead log", "PRAGMA journal_mode=WAL",
       "PRAGMA wal_autocheckpoint=0; INSERT INTO downloads (id, filename, path) VALUES ('Z', 'z.jpg', 'z.jpg')",
       "downloads.db-wal", "\"entries\":13"},
      {"hot journal", "PRAGMA journal_mode=DELETE",
       "PRAGMA cache_size=2; BEGIN; DELETE FROM downloads; INSERT INTO downloads (id, filename, path) "
       "VALUES ('Y', zeroblob(300000), 'y.jpg')",
       "downloads.db-journal", "\"entries\":12"},
  };
  ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "6", "--size", "320x240"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::removeAll(backup()));
    ProcessResult backed = keepframe({"backup-all", "--out", backup(), "--manifest", "sqlite"}, false);
    ASSERT_EQ(backed.exitCode, 0) << backed.err;
    const std::string db = backup() + "/downloads.db";
    ::sqlite3* setup = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &setup), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(setup, c.setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(setup);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::sqlite3* writer = nullptr;
      sqlite3_open(db.c_str(), &writer);
      sqlite3_exec(writer, c.killedWriter.c_str(), nullptr, nullptr, nullptr);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::statFile(backup() + "/" + c.leftBehind)) << "the killed writer left no " << c.leftBehind;

    setWritable(backup(), false);
    const auto before = testing::treeListing(backup());
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"verify", "--out", backup(), "--manifest", "sqlite"},
             {"doctor", "--out", backup(), "--manifest", "sqlite"},
             {"report", "--out", backup(), "--manifest", "sqlite"}}) {
      ProcessResult run = keepframe(command, true);
      EXPECT_EQ(run.err.find("readonly"), std::string::npos) << command[0] << "\n" << run.err;
      EXPECT_TRUE(testing::treeListing(backup()) == before) << command[0] << " changed the backup";
    }
    ProcessResult counted = keepframe({"status", "--out", backup(), "--manifest", "sqlite", "--json"}, true);
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_NE(counted.out.find(c.entries), std::string::npos) << counted.out;
    EXPECT_TRUE(testing::treeListing(backup()) == before);
    setWritable(backup(), true);
  }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ReadOnlyBackup, ::testing::Values("jsonl", "sqlite"), testing::ParamAsName());

}  // namespace
}  // namespace keepframe
