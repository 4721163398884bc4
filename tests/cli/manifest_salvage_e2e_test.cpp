// A damaged manifest end to end: manifest repair salvages it, and the next
// backup-all brings the backup back to health.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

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

// Every exported file of the backup (bookkeeping left out) with its inode:
// a file copied again gets a new one.
std::map<std::string, ino_t> exportedFiles(const std::string& root) {
  std::map<std::string, ino_t> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(item.path(), root).string();
    // Only files inside a directory of the backup count. Top-level files such as downloads.jsonl,
    // and anything below .keepframe, are left out.
    if (!item.is_regular_file() || rel.find('/') == std::string::npos || rel.starts_with(".keepframe")) continue;
    struct stat st;
    // A file that cannot be stat'ed is left out of the map instead of failing the test.
    if (::stat(item.path().c_str(), &st) == 0) files[rel] = st.st_ino;
  }
  return files;
}

// Overwrites the first table page of a database with garbage.
void damageTablePage(const std::string& path) {
  auto bytes = fs::readFile(path);
  ASSERT_TRUE(bytes);
  std::string content = *bytes;
  // The first 1024 bytes are never touched. The loop checks each later 1024-byte block and
  // overwrites the first whose leading byte matches with a fill byte.
  for (size_t at = 1024; at + 1024 <= content.size(); at += 1024) {
    if (content[at] != 0x0D) continue;
    std::fill_n(content.begin() + static_cast<std::ptrdiff_t>(at), 1024, '\xA5');
    ASSERT_TRUE(fs::writeFile(path, content, 0644));
    return;
  }
  // Reached only when no block matched, so the case cannot silently pass without damage.
  FAIL() << "no table page in " << path;
}

TEST(ManifestSalvageEndToEnd, RepairThenBackupAllRestoresHealthWithoutCopyingTwice) {
  struct Case {
    std::string name;
    std::string manifest;
    std::function<void(const std::string& backup)> damage;
  };
  const Case cases[] = {
      {"torn last line", "jsonl",
       [](const std::string& b) {
         const std::string path = b + "/downloads.jsonl";
         auto text = fs::readFile(path);
         ASSERT_TRUE(text);
         // Cutting the last 20 bytes leaves the final line incomplete.
         ASSERT_TRUE(fs::writeFile(path, text->substr(0, text->size() - 20), 0644));
       }},
      {"garbage in the middle", "jsonl",
       [](const std::string& b) {
         const std::string path = b + "/downloads.jsonl";
         auto text = fs::readFile(path);
         ASSERT_TRUE(text);
         std::string damaged = *text;
         const size_t second = damaged.find('\n') + 1;
         // Only the second line's content is replaced; its newlines stay, so the lines around it
         // are still whole.
         damaged.replace(second, damaged.find('\n', second) - second, "\x01garbage\xff");
         ASSERT_TRUE(fs::writeFile(path, damaged, 0644));
       }},
      {"damaged page", "sqlite", [](const std::string& b) { damageTablePage(b + "/downloads.db"); }},
      {"truncated database", "sqlite",
       [](const std::string& b) {
         const std::string path = b + "/downloads.db";
         // Halving the file drops the latter half of the database.
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path) / 2)), 0);
       }},
  };
  testing::ScratchDir scratch;
  ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "10", "--size", "96x64"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::map<std::string, std::string> env = {
      {"KEEPFRAME_LIBRARY", scratch / "library"}, {"HOME", scratch / "home"}, {"XDG_CACHE_HOME", scratch / "cache"}};
  auto keepframe = [&](std::vector<std::string> args) {
    args.insert(args.begin(), KEEPFRAME_BINARY);
    return runProcess(args, env);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own backup directory, named by its index in the array, while all cases
    // share one library.
    const std::string backup = scratch / ("backup-" + c.manifest + "-" + std::to_string(&c - cases));
    ProcessResult first = keepframe({"backup-all", "--out", backup, "--manifest", c.manifest});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto placed = exportedFiles(backup);
    ASSERT_GT(placed.size(), 10u);
    c.damage(backup);
    // verify must fail after the damage, which shows the damage is one that verify detects.
    ASSERT_NE(keepframe({"verify", "--out", backup, "--manifest", c.manifest}).exitCode, 0);

    ProcessResult repaired = keepframe({"manifest", "repair", "--out", backup, "--manifest", c.manifest});
    ASSERT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    // The repair report must not claim zero lost entries, and it must name the kept manifest file
    // under the backup.
    EXPECT_EQ(repaired.out.find("lost\t0\n"), std::string::npos) << repaired.out;
    EXPECT_NE(repaired.out.find("kept\t" + backup + "/downloads."), std::string::npos) << repaired.out;

    ProcessResult again = keepframe({"backup-all", "--out", backup, "--manifest", c.manifest});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    // The same files, none copied again, none beside them.
    EXPECT_EQ(exportedFiles(backup), placed);
    ProcessResult verified = keepframe({"verify", "--out", backup, "--manifest", c.manifest});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    ProcessResult orphans = keepframe({"cleanup", "--out", backup, "--manifest", c.manifest, "--dry-run"});
    EXPECT_EQ(orphans.exitCode, 0) << orphans.err;
    // A dry-run cleanup must find nothing to remove, skip or disown, so the repaired manifest
    // still accounts for every file.
    EXPECT_EQ(orphans.out, "would remove\t0\nskipped\t0\nnot ours\t0\n");
  }
}

}  // namespace
}  // namespace keepframe
