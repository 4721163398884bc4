// A photo replaced in the library under the same name, end to end: the
// rerun of backup-all puts its new content in the backup, in place of the
// old, and the backup verifies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/time.h>

#include "base/fs.h"
#include "base/paths.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/built_programs.h"

namespace keepframe {
namespace {

using testing::ProcessResult;
using testing::runProcess;

using testing::sampleTool;
const std::string kReplaced = "Best Shot.jpg";  // a plain JPEG of the sample library

// Every regular file below `dir` (relative to it) with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file()) continue;
    const std::string path = item.path().string();
    auto content = fs::readFile(path);
    files[*paths::rel(dir, path)] = content ? *content : "<unreadable>";
  }
  return files;
}

// The one file of `files` whose name is `name`.
std::string pathNamed(const std::map<std::string, std::string>& files, const std::string& name) {
  std::string found;
  for (const auto& [path, content] : files) {
    if (paths::base(path) == name) {
      EXPECT_EQ(found, "") << "two files named " << name;
      found = path;
    }
  }
  return found;
}

class ReplacedPhoto : public ::testing::Test {
 protected:
  void SetUp() override {
    env = {{"KEEPFRAME_LIBRARY", scratch / "library"}, {"HOME", scratch / "home"},
           {"XDG_CACHE_HOME", scratch / "cache"}};
    for (const auto& [dir, size] : {std::pair{"library", "320x240"}, std::pair{"larger", "640x480"}}) {
      ProcessResult made = runProcess({sampleTool, scratch / dir, "--photos", "2", "--size", size});
      ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    original = pathNamed(filesBelow(scratch / "library"), kReplaced);
    ASSERT_NE(original, "");
  }

  ProcessResult keepframe(std::vector<std::string> args) {
    args.insert(args.begin(), KEEPFRAME_BINARY);
    return runProcess(args, env);
  }

  // The photo replaced under its name: the larger library's photo of that
  // name, modified a minute later.
  void replacePhoto() {
    const std::string target = scratch / ("library/" + original);
    auto bytes = fs::readFile(scratch / ("larger/" + pathNamed(filesBelow(scratch / "larger"), kReplaced)));
    ASSERT_TRUE(bytes);
    ASSERT_NE(*bytes, *fs::readFile(target));
    ASSERT_TRUE(fs::writeFile(target, *bytes, 0644));
    struct timeval later[2];
    ASSERT_EQ(::gettimeofday(&later[0], nullptr), 0);
    later[0].tv_sec += 60;
    later[1] = later[0];
    ASSERT_EQ(::utimes(target.c_str(), later), 0);
    newContent = *bytes;
  }

  // Backs up, replaces the photo and backs up again with `run`, which
  // reports the photo updated; the backup's files before the replacement
  // are in `before`.
  void backUpAroundTheReplacement(const std::vector<std::string>& run) {
    ProcessResult first = keepframe(run);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    before = filesBelow(out);
    replacePhoto();
    second = keepframe(run);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.err.find(" (updated 1)\n"), std::string::npos) << second.err;
  }

  testing::ScratchDir scratch;
  const std::string out = scratch / "backup";
  std::map<std::string, std::string> before;
  ProcessResult second;
  std::map<std::string, std::string> env;
  std::string original;  // the replaced photo, relative to the library
  std::string newContent;
};

TEST_F(ReplacedPhoto, OriginalsBackupHoldsTheNewContent) {
  const std::vector<std::string> run = {"backup-all", "--out", out, "--originals", "--checksum", "sha256",
                                        "--sidecar", "xmp"};
  backUpAroundTheReplacement(run);
  EXPECT_NE(second.err.find("\nexported 1 original files across "), std::string::npos) << second.err;

  // The same files, the photo's with its new bytes; only it, its sidecar and
  // the bookkeeping changed.
  const auto after = filesBelow(out);
  const std::string backedUp = pathNamed(after, kReplaced);
  EXPECT_EQ(after.at(backedUp), newContent);
  std::vector<std::string> changed;
  for (const auto& [path, content] : after) {
    if (path == ".keepframe/lock") continue;  // holds the pid of the run
    auto earlier = before.find(path);
    if (earlier == before.end() || earlier->second != content) changed.push_back(path);
  }
  const std::string sidecar = backedUp.substr(0, backedUp.size() - 4) + ".xmp";
  EXPECT_EQ(changed, (std::vector<std::string>{backedUp, sidecar, "downloads.jsonl"}));
  EXPECT_EQ(after.size(), before.size());

  ProcessResult verify = keepframe({"verify", "--out", out, "--deep", "--sidecar", "--strict"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  ProcessResult third = keepframe(run);
  EXPECT_NE(third.err.find("\nexported 0 original files across "), std::string::npos) << third.err;
}

TEST_F(ReplacedPhoto, PreviewBackupHoldsOneNewPreview) {
  backUpAroundTheReplacement({"backup-all", "--out", out, "--manifest", "sqlite"});

  // One preview gone, one new one beside it, of the larger photo: still
  // exactly one file per asset.
  const auto after = filesBelow(out);
  std::vector<std::string> gone, added;
  for (const auto& [path, content] : before) {
    if (!after.contains(path)) gone.push_back(path);
  }
  for (const auto& [path, content] : after) {
    if (!before.contains(path)) added.push_back(path);
  }
  ASSERT_EQ(gone.size(), 1u);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(paths::dir(gone[0]), paths::dir(added[0]));
  EXPECT_NE(after.at(added[0]).size(), before.at(gone[0]).size());

  ProcessResult verify = keepframe({"verify", "--out", out, "--manifest", "sqlite"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

}  // namespace
}  // namespace keepframe
