// One writer per backup, to the very end: every command that writes into a
// backup holds its lock until the last file it writes is closed, renamed
// into place or removed, not only while it checks. The built program runs
// with a probe preloaded that tries the lock, as a second run would, at
// each of those moments.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "support/built_programs.h"
#include "support/process.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ProcessResult;
using testing::runProcess;

using testing::sampleTool;

class OneWriterEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "6", "--size", "320x240"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // A photo that cannot be rendered: every run fails it, so the failure
    // list is written too.
    scratch.write("library/Favourites/broken.jpg", "not a jpeg");
    env = {{"KEEPFRAME_LIBRARY", scratch / "library"},
           {"HOME", scratch / "home"},
           {"XDG_CACHE_HOME", scratch / "cache"}};
  }

  ProcessResult keepframe(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
    args.insert(args.begin(), KEEPFRAME_BINARY);
    std::map<std::string, std::string> all = env;
    all.insert(extra.begin(), extra.end());
    return runProcess(args, all);
  }

  testing::ScratchDir scratch;
  std::map<std::string, std::string> env;
};

TEST_F(OneWriterEndToEnd, EveryWritingCommandHoldsTheLockUntilItsLastWrite) {
  const std::vector<std::string> jsonlFiles = {"downloads.jsonl", "export.log", "failures.jsonl"};
  const std::vector<std::string> databaseFiles = {"downloads.db", "downloads.db-wal", "failures.jsonl"};
  struct Case {
    std::string name;
    std::string manifest;  // the kind the backup is kept in
    bool backedUp;         // a backup-all run made the backup first
    std::function<void(const std::string& backup)> prepare;
    std::vector<std::string> args;  // --out follows
    int exitCode;
    std::vector<std::string> watched;  // base names whose writes are probed
    std::vector<std::string> wanted;   // calls that must have been probed
  };
  auto nothing = [](const std::string&) {};
  const Case cases[] = {
      {"backup-all", "jsonl", false, nothing, {"backup-all", "--log"}, 2, jsonlFiles,
       {"close downloads.jsonl", "close export.log", "rename failures.jsonl"}},
      {"backup-all into a database", "sqlite", false, nothing, {"backup-all", "--manifest", "sqlite", "--log"}, 2, databaseFiles,
       {"close downloads.db", "unlink downloads.db-wal", "rename failures.jsonl"}},
      {"export", "jsonl", true, nothing, {"export", "--album-id", "Favourites", "--log"}, 2, jsonlFiles,
       {"close downloads.jsonl", "close export.log", "rename failures.jsonl"}},
      {"retry-failed", "jsonl", true, nothing, {"retry-failed"}, 2, jsonlFiles,
       {"close downloads.jsonl", "close failures.jsonl", "rename failures.jsonl"}},
      {"cleanup", "jsonl", true,
       // A preview no entry records, in an album directory.
       [](const std::string& backup) {
         ASSERT_TRUE(fs::writeFile(backup + "/Travel/Travel/0099_ORPHAN_L0_001.jpg", "left over", 0644));
       },
       {"cleanup"}, 0, {"0099_ORPHAN_L0_001.jpg"}, {"unlink 0099_ORPHAN_L0_001.jpg"}},
      {"manifest repair", "jsonl", true, nothing, {"manifest", "repair", "--checksum", "sha256"}, 0, jsonlFiles,
       {"close downloads.jsonl"}},
      {"manifest repair of a database", "sqlite", true, nothing,
       {"manifest", "repair", "--manifest", "sqlite", "--checksum", "sha256"}, 0, databaseFiles, {"close downloads.db"}},
      {"failures clear", "jsonl", true, nothing, {"failures", "clear"}, 0, jsonlFiles, {"unlink failures.jsonl"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string backup = scratch / ("backup-" + std::to_string(n));
    const std::string report = scratch / ("probed-" + std::to_string(n++));
    if (c.backedUp) {
      ProcessResult made = keepframe({"backup-all", "--out", backup, "--manifest", c.manifest});
      ASSERT_EQ(made.exitCode, 2) << made.err;  // the broken photo
    }
    c.prepare(backup);
    std::string watched;
    for (const std::string& name : c.watched) watched += (watched.empty() ? "" : "/") + name;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", backup});
    ProcessResult run = keepframe(args, {{"LD_PRELOAD", KEEPFRAME_LOCK_PROBE},
                                         {"KEEPFRAME_PROBE_LOCK", backup + "/.keepframe/lock"},
                                         {"KEEPFRAME_PROBE_NAMES", watched},
                                         {"KEEPFRAME_PROBE_REPORT", report}});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;

    auto probed = fs::readFile(report);
    ASSERT_TRUE(probed) << "no watched file was written";
    std::map<std::string, std::vector<std::string>> found;  // call -> what the probe found
    std::istringstream lines(*probed);
    for (std::string line; std::getline(lines, line);) {
      const size_t last = line.rfind(' ');
      found[line.substr(0, last)].push_back(line.substr(last + 1));
    }
    for (const std::string& call : c.wanted) {
      EXPECT_TRUE(found.contains(call)) << call << " was not probed:\n" << *probed;
    }
    for (const auto& [call, states] : found) {
      for (const std::string& state : states) EXPECT_EQ(state, "held") << call;
    }
  }
}

}  // namespace
}  // namespace keepframe
