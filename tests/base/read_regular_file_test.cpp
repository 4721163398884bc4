/*
 * Tests fs::readRegularFile, which reads a whole file only when it is a regular file no larger
 * than a byte limit, and checks its error messages word for word. Each call runs under
 * returnsWithin, so a read that blocks fails the test after five seconds, and releaseFifo is
 * passed to unblock a FIFO in that case. Errors also tell a missing file apart, and limits of
 * whole mebibytes are written in MiB.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.h"
#include "support/returns_within.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;
using testing::releaseFifo;
using testing::returnsWithin;
using testing::ScratchDir;

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
  ScratchDir dir;
  dir.write("small", "hello");
  dir.write("empty", "");
  // at-limit and over-limit hold 16 and 17 bytes, one on each side of the 16-byte limit used
  // below.
  dir.write("at-limit", std::string(16, 'x'));
  dir.write("over-limit", std::string(17, 'x'));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir / "directory").c_str(), 0755), 0);
  // The link points at small, and reading through it must give small's content.
  ASSERT_EQ(::symlink((dir / "small").c_str(), (dir / "link").c_str()), 0);

  struct Case {
    std::string path;
    int64_t limit;
    std::optional<std::string> content;  // else the error
    std::string error;
  };
  const Case cases[] = {
      {dir / "small", 16, "hello", ""},
      {dir / "empty", 16, "", ""},
      {dir / "at-limit", 16, std::string(16, 'x'), ""},
      {dir / "link", 16, "hello", ""},
      {dir / "over-limit", 16, std::nullopt, dir / "over-limit is larger than 16 bytes"},
      {dir / "over-limit", int64_t{1} << 20, std::string(17, 'x'), ""},
      {dir / "fifo", 16, std::nullopt, dir / "fifo is not a regular file"},
      {dir / "directory", 16, std::nullopt, dir / "directory is not a regular file"},
      {"/dev/zero", 16, std::nullopt, "/dev/zero is not a regular file"},
      {"/dev/null", 16, std::nullopt, "/dev/null is not a regular file"},
      {dir / "missing", 16, std::nullopt, "open " + (dir / "missing") + ": no such file or directory"},
      // Regular, yet its size says 0 until it is read: the limit holds
      // while reading too.
      {"/proc/self/status", 16, std::nullopt, "/proc/self/status is larger than 16 bytes"},
  };
  for (const Case& c : cases) {
    std::optional<Result<std::string>> got;
    ASSERT_TRUE(returnsWithin(
        5s, [&] { got = fs::readRegularFile(c.path, c.limit); }, [&] { releaseFifo(c.path); }))
        << c.path << " blocked";
    ASSERT_TRUE(got.has_value());
    if (c.content) {
      ASSERT_TRUE(*got) << c.path << ": " << got->error().message;
      EXPECT_EQ(**got, *c.content) << c.path;
    } else {
      ASSERT_FALSE(*got) << c.path;
      EXPECT_EQ(got->error().message, c.error) << c.path;
    }
  }
}

TEST(ReadRegularFile, TellsAMissingFileFromAWrongOne) {
  ScratchDir dir;
  auto missing = fs::readRegularFile(dir / "missing", 16);
  ASSERT_FALSE(missing);
  // A missing file is recognised through isNotExist. A device rejected for its type is not
  // reported as missing and carries errno 0.
  EXPECT_TRUE(missing.error().isNotExist());
  auto device = fs::readRegularFile("/dev/zero", 16);
  ASSERT_FALSE(device);
  EXPECT_FALSE(device.error().isNotExist());
  EXPECT_EQ(device.error().sysErrno, 0);
}

TEST(ReadRegularFile, LimitsInWholeMebibytesAreWrittenSo) {
  ScratchDir dir;
  dir.write("big", std::string((size_t{1} << 20) + 1, 'x'));
  auto got = fs::readRegularFile(dir / "big", int64_t{1} << 20);
  ASSERT_FALSE(got);
  // A limit of exactly 1 << 20 bytes is named as 1 MiB, and the file is one byte over it.
  EXPECT_EQ(got.error().message, dir / "big is larger than 1 MiB");
  auto proc = fs::readRegularFile("/proc/self/status", int64_t{1} << 20);
  ASSERT_TRUE(proc) << proc.error().message;
  // Under a 1 MiB limit, /proc/self/status is read in full even though its size reads 0, and it
  // begins with its Name: line.
  EXPECT_EQ(proc->rfind("Name:", 0), 0u);
}

}  // namespace
}  // namespace keepframe
