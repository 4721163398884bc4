#include "base/backup_lock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ScratchDir;

std::string inUse(const std::string& dir, const std::string& holder) {
  return dir + " is in use by another keepframe run (" + holder + ")";
}

uint32_t modeOf(const std::string& path) {
  auto info = fs::statFile(path);
  return info ? info->mode : 0;
}

TEST(BackupLock, CreatesTheBackupDirectoryAndRecordsTheHolder) {
  ScratchDir scratch;
  const std::string dir = scratch / "new/backup";
  ::mode_t old = ::umask(022);
  auto lock = lockBackup(dir);
  ::umask(old);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(modeOf(scratch / "new"), 0755u);
  EXPECT_EQ(modeOf(dir), 0755u);
  EXPECT_EQ(modeOf(dir + "/.keepframe"), 0755u);
  EXPECT_EQ(modeOf(dir + "/.keepframe/lock"), 0644u);
  EXPECT_EQ(scratch.read("new/backup/.keepframe/lock"), std::to_string(::getpid()) + "\n");
}

TEST(BackupLock, SecondLockFailsAtOnceNamingTheHolder) {
  ScratchDir scratch;
  auto first = lockBackup(scratch.path());
  ASSERT_TRUE(first) << first.error().message;
  // Another descriptor of the same process conflicts like another process.
  auto second = lockBackup(scratch.path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, inUse(scratch.path(), "pid " + std::to_string(::getpid())));
  EXPECT_EQ(scratch.read(".keepframe/lock"), std::to_string(::getpid()) + "\n") << "the loser writes nothing";
}

TEST(BackupLock, HolderWithoutAReadableIdIsUnknown) {
  const std::string contents[] = {"", "\n", "abc\n", "12x\n", "-5\n", "0\n"};
  for (const std::string& content : contents) {
    ScratchDir scratch;
    auto held = lockBackup(scratch.path());
    ASSERT_TRUE(held) << held.error().message;
    scratch.write(".keepframe/lock", content);
    auto second = lockBackup(scratch.path());
    ASSERT_FALSE(second) << ::testing::PrintToString(content);
    EXPECT_EQ(second.error().message, inUse(scratch.path(), "pid unknown")) << ::testing::PrintToString(content);
  }
}

TEST(BackupLock, ReleasedLockCanBeRetakenAndItsFileStays) {
  ScratchDir scratch;
  {
    auto first = lockBackup(scratch.path());
    ASSERT_TRUE(first) << first.error().message;
    BackupLock moved = std::move(*first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(lockBackup(scratch.path())) << "the moved-to value holds the lock";
  }
  EXPECT_TRUE(scratch.exists(".keepframe/lock"));
  scratch.write(".keepframe/lock", "99999999\n");
  auto again = lockBackup(scratch.path());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(scratch.read(".keepframe/lock"), std::to_string(::getpid()) + "\n") << "the old id is replaced";
}

// A child process, killed and reaped however the test ends.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(BackupLock, LockOfAKilledProcessIsFree) {
  ScratchDir scratch;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Child holder;
  holder.pid = ::fork();
  ASSERT_GE(holder.pid, 0);
  if (holder.pid == 0) {
    ::close(ready[0]);
    auto lock = lockBackup(scratch.path());
    const char answer = lock ? '1' : '0';
    if (::write(ready[1], &answer, 1) != 1 || !lock) ::_exit(1);
    while (true) ::pause();
  }
  const pid_t child = holder.pid;
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, '1');

  auto whileHeld = lockBackup(scratch.path());
  ASSERT_FALSE(whileHeld);
  EXPECT_EQ(whileHeld.error().message, inUse(scratch.path(), "pid " + std::to_string(child)));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  holder.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  auto afterKill = lockBackup(scratch.path());
  EXPECT_TRUE(afterKill) << afterKill.error().message;
}

TEST(BackupLock, BackupPathThatIsAFileIsAnError) {
  ScratchDir scratch;
  scratch.write("file", "x");
  auto lock = lockBackup(scratch / "file");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "mkdir " + (scratch / "file") + ": not a directory");
}

}  // namespace
}  // namespace keepframe
