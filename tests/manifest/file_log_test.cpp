/*
 * Exercises the writer NewFileLogWriter opens on a log path. Each Log call appends one JSON line
 * with ts, level and event fields, and a later writer appends after what an earlier one left.
 * Close ends writing. The tests also cover the file mode, a missing parent directory, a torn last
 * line and several threads logging at once.
 */
#include "manifest/file_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "base/text.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

using testing::ScratchDir;

// Reads the process umask without changing it: umask gives the old mask only by setting a new one,
// so the old mask is set straight back.
mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

LogEntry event(std::string name) { return LogEntry{.Timestamp = 7, .Level = "info", .Event = std::move(name)}; }

TEST(FileLogWriter, CreatesFileAndAppendsAcrossWriters) {
  ScratchDir dir;
  for (const char* name : {"first", "second"}) {
    auto writer = NewFileLogWriter(testing::realFs(), dir / "export.log");
    ASSERT_TRUE(writer) << writer.error().message;
    (*writer)->Log(event(name));
    (*writer)->Close();
  }
  // The second writer appended after the first writer's line instead of truncating the file.
  EXPECT_EQ(dir.read("export.log"),
            "{\"ts\":7,\"level\":\"info\",\"event\":\"first\"}\n{\"ts\":7,\"level\":\"info\",\"event\":\"second\"}\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "export.log").c_str(), &st), 0);
  // The file is created with 0644 filtered through the umask; with a 022 mask it stays 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~currentUmask());
}

TEST(FileLogWriter, LogAfterCloseWritesNothing) {
  ScratchDir dir;
  auto writer = NewFileLogWriter(testing::realFs(), dir / "export.log");
  ASSERT_TRUE(writer);
  (*writer)->Close();
  (*writer)->Log(event("late"));
  (*writer)->Close();
  // The first Close ends the writer, so the later Log is dropped and the second Close does
  // nothing; the file stays empty.
  EXPECT_EQ(dir.read("export.log"), "");
}

TEST(FileLogWriter, MissingDirectoryIsAnOpenError) {
  ScratchDir dir;
  auto writer = NewFileLogWriter(testing::realFs(), dir / "absent/export.log");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().message, "open " + (dir / "absent/export.log") + ": no such file or directory");
  // The writer reports the open error and does not create missing parent directories.
  EXPECT_FALSE(dir.exists("absent"));
}

TEST(FileLogWriter, StartsANewLineAfterATornOne) {
  ScratchDir dir;
  dir.write("export.log", "{\"ts\":1,\"level\":\"info\",\"ev");
  auto writer = NewFileLogWriter(testing::realFs(), dir / "export.log");
  ASSERT_TRUE(writer);
  (*writer)->Log(event("a"));
  (*writer)->Log(event("b"));
  // The torn line is kept as it was and ended with a newline before the first new line, so the new
  // lines are not joined onto it.
  EXPECT_EQ(dir.read("export.log"),
            "{\"ts\":1,\"level\":\"info\",\"ev\n"
            "{\"ts\":7,\"level\":\"info\",\"event\":\"a\"}\n{\"ts\":7,\"level\":\"info\",\"event\":\"b\"}\n");
}

TEST(FileLogWriter, ConcurrentLogsStayWholeLines) {
  ScratchDir dir;
  auto writer = NewFileLogWriter(testing::realFs(), dir / "export.log");
  ASSERT_TRUE(writer);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) (*writer)->Log(event("worker" + std::to_string(t)));
    });
  }
  for (auto& thread : threads) thread.join();
  (*writer)->Close();
  std::string content = dir.read("export.log");
  std::vector<std::string_view> lines = nonBlankLines(content);
  // Four threads of 200 calls give 800 lines; a split or interleaved write would change the count
  // or break a line's shape.
  ASSERT_EQ(lines.size(), 800u);
  for (std::string_view line : lines) {
    EXPECT_TRUE(line.starts_with("{\"ts\":7,\"level\":\"info\",\"event\":\"worker") && line.ends_with("\"}")) << line;
  }
}

}  // namespace
}  // namespace keepframe::manifest
