// A backup made before the manifest was read through its index, end to end:
// its downloads.jsonl, checked in as written then, is read by today's
// program, and a rerun over the unchanged library exports nothing and
// writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/time.h>

#include "base/paths.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::ProcessResult;
using testing::runProcess;
using testing::ScratchDir;

const std::string kFixture = paths::join({KEEPFRAME_SOURCE_DIR, "tests/cli/fixtures/backup-before-index"});

// Everything below `dir` but the lock, which names the process that last
// held it.
std::map<std::string, std::string> filesBelow(const std::string& dir) {
  std::map<std::string, std::string> files = testing::treeSnapshot(dir);
  files.erase(".keepframe/lock");
  return files;
}

class BackupBeforeIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(kFixture, scratch.path(), std::filesystem::copy_options::recursive);
    // A checkout dates files as it writes them; the manifest recorded these.
    const std::pair<const char*, long> recorded[] = {{"library/Album 0001/IMG_000001.jpg", 1700000001},
                                                     {"library/Album 0001/IMG_000002.jpg", 1700000002},
                                                     {"library/Album 0002/IMG_000003.jpg", 1700000003}};
    for (const auto& [path, seconds] : recorded) {
      struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
      ASSERT_EQ(::utimes((scratch / path).c_str(), times), 0) << path;
    }
    env = {{"KEEPFRAME_LIBRARY", scratch / "library"}, {"HOME", scratch / "home"},
           {"XDG_CACHE_HOME", scratch / "cache"}};
    before = filesBelow(scratch / "backup");
  }

  ProcessResult keepframe(std::vector<std::string> args) {
    args.insert(args.begin(), KEEPFRAME_BINARY);
    return runProcess(args, env);
  }

  ScratchDir scratch;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> before;
};

TEST_F(BackupBeforeIndex, RerunExportsNothingAndLeavesTheBackupAsItWas) {
  ProcessResult rerun = keepframe({"backup-all", "--out", scratch / "backup", "--json"});
  ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(rerun.out,
            "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,"
            "\"videos_not_included\":0,\"sounds_not_included\":0}\n");
  EXPECT_NE(rerun.err.find("indexed 0 files (3 skipped)"), std::string::npos) << rerun.err;
  EXPECT_EQ(filesBelow(scratch / "backup"), before);
}

TEST_F(BackupBeforeIndex, ReadersCountAndCheckEveryEntry) {
  ProcessResult status = keepframe({"status", "--out", scratch / "backup", "--json"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "{\"manifest\":\"jsonl\",\"entries\":3,\"failures\":0,\"not_backed_up\":0}\n");
  ProcessResult verify = keepframe({"verify", "--out", scratch / "backup"});
  ASSERT_EQ(verify.exitCode, 0) << verify.err;
  EXPECT_EQ(verify.out, "verified\t3\n");
  EXPECT_EQ(filesBelow(scratch / "backup"), before);
}

}  // namespace
}  // namespace keepframe
