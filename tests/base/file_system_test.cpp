// The file system handed to what touches a backup, and the double that
// records and fails its calls.
#include "base/file_system.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "base/dir_fd.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::FaultyFileSystem;
using testing::FsCall;
using testing::ScratchDir;

// Writes `content` to `path` through `fs` and flushes it, as a store does.
Result<void> writeAndSync(FileSystem& fs, const std::string& path, const std::string& content) {
  auto file = fs.open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!file) return file.error();
  if (auto written = file->write(content); !written) return written;
  return file->sync();
}

TEST(RealFileSystem, WritesReadsRenamesAndRemoves) {
  ScratchDir dir;
  RealFileSystem fs;
  ASSERT_TRUE(fs.writeFile(dir / "a.txt", "seven b", 0644));
  EXPECT_EQ(fs.stat(dir / "a.txt")->size, 7);
  ASSERT_TRUE(fs.rename(dir / "a.txt", dir / "b.txt"));
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_EQ(*fs.readFile(dir / "b.txt"), "seven b");
  EXPECT_EQ(fs.readRegularFile(dir / "b.txt", 3).error().message, dir / "b.txt" + " is larger than 3 bytes");
  ASSERT_TRUE(fs.remove(dir / "b.txt"));
  EXPECT_TRUE(fs.stat(dir / "b.txt").error().isNotExist());
}

// A descriptor remembers the file system it came from: its writes and
// flushes, and the names removed inside a directory opened from it, reach
// that file system and no other.
TEST(FaultyFileSystem, ADescriptorWritesFlushesAndRemovesThroughItsFileSystem) {
  ScratchDir dir;
  dir.write("sub/keep.jpg", "k");
  FaultyFileSystem fs(dir.path());
  fs.failPath(FsCall::Write, "*.jsonl", ENOSPC);
  fs.failPath(FsCall::Sync, "*.log", EIO);
  fs.failPath(FsCall::Remove, "keep.jpg", EPERM);

  EXPECT_EQ(writeAndSync(fs, dir / "m.jsonl", "x").error().message,
            "write " + dir / "m.jsonl" + ": no space left on device");
  EXPECT_EQ(writeAndSync(fs, dir / "run.log", "y").error().message, "sync " + dir / "run.log" + ": input/output error");
  EXPECT_EQ(dir.read("run.log"), "y");  // written, only the flush failed

  auto root = fs.open(dir.path(), O_RDONLY | O_DIRECTORY, 0);
  ASSERT_TRUE(root);
  auto sub = dirfd::openDir(*root, "sub", dir / "sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->owner(), &fs);
  EXPECT_EQ(dirfd::unlinkFile(*sub, "keep.jpg").error().message,
            "remove " + dir / "sub/keep.jpg" + ": operation not permitted");
  EXPECT_TRUE(dir.exists("sub/keep.jpg"));
  EXPECT_EQ(fs.calls(FsCall::Remove), 1);
  EXPECT_EQ(fs.calls(FsCall::Write), 2);
  EXPECT_EQ(fs.calls(FsCall::Sync), 1);
}

// The nth call of a kind fails, counted from when the fault is set; the
// calls before and after it go through.
TEST(FaultyFileSystem, FailsTheNthCallOfAKindOnly) {
  ScratchDir dir;
  FaultyFileSystem fs;
  ASSERT_TRUE(fs.writeFile(dir / "before", "0", 0644));
  fs.failNth(FsCall::OpenWrite, 2, EROFS);
  const std::string names[] = {"first", "second", "third"};
  std::vector<std::string> outcomes;
  for (const std::string& name : names) {
    auto written = fs.writeFile(dir / name, name, 0644);
    outcomes.push_back(written ? "ok" : written.error().message);
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "open " + dir / "second" + ": read-only file system", "ok"}));
  EXPECT_FALSE(dir.exists("second"));
  EXPECT_EQ(dir.read("third"), "third");
  // Opening to read is a kind of its own.
  EXPECT_TRUE(fs.open(dir / "first", O_RDONLY, 0));
  EXPECT_EQ(fs.calls(FsCall::OpenWrite), 4);
  EXPECT_EQ(fs.calls(FsCall::OpenRead), 1);
}

// A pattern without "/" names a file, one with "/" a whole path; a rename
// is matched by either name, and a failed one moves nothing.
TEST(FaultyFileSystem, FailsCallsOnMatchingPaths) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string from, to;
    bool fails;
  };
  ScratchDir dir;
  const Case cases[] = {
      {"by source name", "*.tmp", "a.tmp", "a.jpg", true},
      {"by target name", "a.jpg", "b.tmp2", "a.jpg", true},
      {"other names", "c.*", "d.tmp3", "d.jpg", false},
      {"whole path", dir / "album/*", "e.tmp4", "album/e.jpg", true},
      {"whole path elsewhere", "/elsewhere/*", "f.tmp5", "album/f.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem fs;
    fs.failPath(FsCall::Rename, c.pattern, EXDEV);
    const std::string from = dir.write(c.from, c.name);
    dir.write("album/.keep", "");
    auto moved = fs.rename(from, dir / c.to);
    EXPECT_EQ(!moved, c.fails);
    EXPECT_EQ(dir.exists(c.from), c.fails);
    if (c.fails) {
      EXPECT_EQ(moved.error().message, "rename " + from + " " + dir / c.to + ": invalid cross-device link");
    } else {
      EXPECT_EQ(dir.read(c.to), c.name);
    }
  }
}

// What lands below the root is recorded in order, with what a flushed or
// renamed file holds at that moment; what lies outside is not.
TEST(FaultyFileSystem, RecordsTheOrderOfEffectsBelowItsRoot) {
  ScratchDir dir;
  ScratchDir outside;
  FaultyFileSystem fs(dir / "out");
  ASSERT_TRUE(fs.mkdirAll(dir / "out/Trips", 0755));
  auto temp = fs.createTemp(dir / "out/Trips", ".a.jpg.tmp-*");
  ASSERT_TRUE(temp);
  ASSERT_TRUE(writeAndSync(fs, *temp, "jpeg"));
  ASSERT_TRUE(fs.rename(*temp, dir / "out/Trips/a.jpg"));
  ASSERT_TRUE(fs.syncDir(dir / "out/Trips"));
  auto log = fs.open(dir / "out/export.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_TRUE(log);
  ASSERT_TRUE(writeAndSync(fs, outside / "elsewhere", "e"));
  EXPECT_EQ(fs.events(), (std::vector<std::string>{
                             "create Trips/.a.jpg.tmp-*",
                             "open Trips/.a.jpg.tmp-*",
                             "fsync Trips/.a.jpg.tmp-*: jpeg",
                             "rename Trips/.a.jpg.tmp-* Trips/a.jpg: jpeg",
                             "fsync directory Trips",
                             "open export.log to append",
                         }));
}

// A test can change the world at the moment of a call: the action runs
// before the call, with its path.
TEST(FaultyFileSystem, RunsAnActionBeforeEachCallOfAKind) {
  ScratchDir dir;
  FaultyFileSystem fs;
  std::vector<std::string> seen;
  fs.before(FsCall::Stat, [&](const std::string& path) {
    seen.push_back(path);
    dir.write("late", "now there");
  });
  EXPECT_EQ(fs.stat(dir / "late")->size, 9);
  EXPECT_EQ(seen, std::vector<std::string>{dir / "late"});
}

}  // namespace
}  // namespace keepframe
