/*
 * Tests taking the lock of a backup directory and of a plain directory. lockBackup creates the
 * backup directory and a `.keepframe/lock` file that holds the holder's pid and a newline. A
 * second attempt fails at once and names that pid, or "pid unknown". The lock is free again once
 * its value is destroyed or replaced, or once its process is killed. Other cases plant links,
 * FIFOs and wrong file types where keepframe keeps its own files, and check that lockBackup
 * refuses each with a fixed message and changes nothing outside. All tests share one
 * RealFileSystem.
 */
#include "base/backup_lock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/returns_within.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

// The locks of these tests outlive any one scope: one plain file system for all.
RealFileSystem& plainFs() {
  static RealFileSystem fs;
  return fs;
}

using testing::ScratchDir;

// `holder` is "pid N" or "pid unknown", as lockBackup reports it.
std::string inUse(const std::string& dir, const std::string& holder) {
  return dir + " is in use by another keepframe run (" + holder + ")";
}

// A failed stat gives 0, so a missing path fails the mode comparison instead of ending the test.
uint32_t modeOf(const std::string& path) {
  auto info = fs::statFile(path);
  return info ? info->mode : 0;
}

TEST(BackupLock, CreatesTheBackupDirectoryAndRecordsTheHolder) {
  ScratchDir scratch;
  const std::string dir = scratch / "new/backup";
  ::mode_t old = ::umask(022);
  auto lock = lockBackup(plainFs(), dir);
  ::umask(old);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_TRUE(lock->held());
  // Missing ancestors such as "new" are created too, not only the last directory.
  EXPECT_EQ(modeOf(scratch / "new"), 0755u);
  EXPECT_EQ(modeOf(dir), 0755u);
  EXPECT_EQ(modeOf(dir + "/.keepframe"), 0755u);
  EXPECT_EQ(modeOf(dir + "/.keepframe/lock"), 0644u);
  EXPECT_EQ(scratch.read("new/backup/.keepframe/lock"), std::to_string(::getpid()) + "\n");
}

TEST(BackupLock, SecondLockFailsAtOnceNamingTheHolder) {
  ScratchDir scratch;
  auto first = lockBackup(plainFs(), scratch.path());
  ASSERT_TRUE(first) << first.error().message;
  // Another descriptor of the same process conflicts like another process.
  auto second = lockBackup(plainFs(), scratch.path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, inUse(scratch.path(), "pid " + std::to_string(::getpid())));
  EXPECT_EQ(scratch.read(".keepframe/lock"), std::to_string(::getpid()) + "\n") << "the loser writes nothing";
}

TEST(BackupLock, HolderWithoutAReadableIdIsUnknown) {
  // None of these is a positive decimal id: empty, blank, letters, trailing letters, negative,
  // zero.
  const std::string contents[] = {"", "\n", "abc\n", "12x\n", "-5\n", "0\n"};
  for (const std::string& content : contents) {
    ScratchDir scratch;
    auto held = lockBackup(plainFs(), scratch.path());
    ASSERT_TRUE(held) << held.error().message;
    // The file is overwritten while the first lock is still held. The second attempt is still
    // refused, so the conflict comes from the held lock and not from the file's text; only the
    // named holder changes.
    scratch.write(".keepframe/lock", content);
    auto second = lockBackup(plainFs(), scratch.path());
    ASSERT_FALSE(second) << ::testing::PrintToString(content);
    EXPECT_EQ(second.error().message, inUse(scratch.path(), "pid unknown")) << ::testing::PrintToString(content);
  }
}

TEST(BackupLock, ReleasedLockCanBeRetakenAndItsFileStays) {
  ScratchDir scratch;
  {
    auto first = lockBackup(plainFs(), scratch.path());
    ASSERT_TRUE(first) << first.error().message;
    // After the move the moved-from value must not let the lock go, because the next attempt is
    // still refused.
    BackupLock moved = std::move(*first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(lockBackup(plainFs(), scratch.path())) << "the moved-to value holds the lock";
  }
  EXPECT_TRUE(scratch.exists(".keepframe/lock"));
  // A leftover id from a run that no longer holds the lock is no obstacle: lockBackup takes the
  // lock and writes its own id.
  scratch.write(".keepframe/lock", "99999999\n");
  auto again = lockBackup(plainFs(), scratch.path());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(scratch.read(".keepframe/lock"), std::to_string(::getpid()) + "\n") << "the old id is replaced";
}

// A child process, killed and reaped however the test ends.
struct Child {
  // -1 means there is nothing to kill or reap; the test sets it back to -1 once it has reaped the
  // child itself.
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
  // The pipe reports when the child holds the lock, so the parent's attempt cannot run before the
  // child has taken it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Child holder;
  holder.pid = ::fork();
  ASSERT_GE(holder.pid, 0);
  // Child branch: take the lock, report '1' or '0', and leave through _exit on failure, which
  // skips the forked copy's test teardown; otherwise wait in pause until killed.
  if (holder.pid == 0) {
    ::close(ready[0]);
    auto lock = lockBackup(plainFs(), scratch.path());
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

  auto whileHeld = lockBackup(plainFs(), scratch.path());
  ASSERT_FALSE(whileHeld);
  EXPECT_EQ(whileHeld.error().message, inUse(scratch.path(), "pid " + std::to_string(child)));

  // SIGKILL lets the child run no cleanup, so the lock can become free only because the process is
  // gone.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Already reaped, so the destructor must not kill a pid that may now belong to another process.
  holder.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  auto afterKill = lockBackup(plainFs(), scratch.path());
  EXPECT_TRUE(afterKill) << afterKill.error().message;
}

// What a backup's own places may hold instead of what keepframe keeps
// there. `plant` makes it inside the backup `dir`, pointing into `outside`.
struct PlantedCase {
  const char* name;
  std::function<void(const std::string& dir, const std::string& outside)> plant;
  std::string error;  // after the backup directory's path
};

void linkTo(const std::string& target, const std::string& link) {
  // The ASSERT fails the current test when the link cannot be made.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(BackupLock, RefusesLinksAndStrangeFilesInItsOwnPlacesChangingNothingOutside) {
  const std::string isLink = " is a symbolic link; keepframe keeps its own files there and follows no link: remove it";
  const PlantedCase cases[] = {
      {".keepframe links to a directory outside",
       [](const std::string& dir, const std::string& outside) { linkTo(outside + "/cache", dir + "/.keepframe"); },
       "/.keepframe" + isLink},
      {"the lock links to a file outside",
       [](const std::string& dir, const std::string& outside) {
         ::mkdir((dir + "/.keepframe").c_str(), 0755);
         linkTo(outside + "/victim.txt", dir + "/.keepframe/lock");
       },
       "/.keepframe/lock" + isLink},
      {"the lock is a dangling link",
       [](const std::string& dir, const std::string& outside) {
         ::mkdir((dir + "/.keepframe").c_str(), 0755);
         // The link's target does not exist; refusing it means lockBackup creates no file through
         // the link.
         linkTo(outside + "/would-be-created", dir + "/.keepframe/lock");
       },
       "/.keepframe/lock" + isLink},
      {"the lock is a hard link to a file outside",
       [](const std::string& dir, const std::string& outside) {
         ::mkdir((dir + "/.keepframe").c_str(), 0755);
         // A hard link is no symbolic link: the lock shares victim.txt's inode and is refused for
         // having more than one name.
         ASSERT_EQ(::link((outside + "/victim.txt").c_str(), (dir + "/.keepframe/lock").c_str()), 0);
       },
       "/.keepframe/lock has other names (hard links); keepframe's lock has none: remove it"},
      {"the staging root links to a directory outside",
       [](const std::string& dir, const std::string& outside) { linkTo(outside + "/cache", dir + "/.keepframe-tmp"); },
       "/.keepframe-tmp" + isLink},
      {"the manifest links to a file outside",
       [](const std::string& dir, const std::string& outside) {
         linkTo(outside + "/victim.txt", dir + "/downloads.jsonl");
       },
       "/downloads.jsonl" + isLink},
      {"the database links to a file outside",
       [](const std::string& dir, const std::string& outside) { linkTo(outside + "/victim.txt", dir + "/downloads.db"); },
       "/downloads.db" + isLink},
      {"the failure list links to a file outside",
       [](const std::string& dir, const std::string& outside) {
         linkTo(outside + "/victim.txt", dir + "/failures.jsonl");
       },
       "/failures.jsonl" + isLink},
      {"the log is a FIFO",
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::mkfifo((dir + "/export.log").c_str(), 0644), 0); },
       "/export.log is not a regular file; keepframe keeps its own files there: remove it"},
      {"the staging root is a file",
       [](const std::string& dir, const std::string&) {
         // Creates an empty regular file and closes it at once; a failed open returns -1, and
         // closing -1 then fails the ASSERT.
         ASSERT_EQ(::close(::open((dir + "/.keepframe-tmp").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
       },
       "/.keepframe-tmp is not a directory; keepframe keeps its own files there: remove it"},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string dir = scratch / "backup";
    const std::string outside = scratch / "outside";
    scratch.write("outside/victim.txt", "not keepframe's");
    scratch.write("outside/cache/old.jpg", "a photo");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    c.plant(dir, outside);
    // Taken after planting, so any write, create or remove through a planted link shows up in the
    // comparison after the refused lock.
    const auto before = testing::treeSnapshot(outside);
    auto lock = lockBackup(plainFs(), dir);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().message, dir + c.error);
    EXPECT_EQ(testing::treeSnapshot(outside), before);
  }
}

TEST(BackupLock, RefusesAFifoInPlaceOfTheLockWithoutWaitingOnIt) {
  ScratchDir scratch;
  const std::string fifo = scratch / ".keepframe/lock";
  ASSERT_EQ(::mkdir((scratch / ".keepframe").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Starts as an error, so a body that never assigns leaves the lock failed.
  Result<BackupLock> lock = Error{"not tried"};
  // Opening a FIFO blocks until its other end is opened. The lock attempt must return within 5
  // seconds, and releaseFifo is the action handed in case the open blocks.
  ASSERT_TRUE(testing::returnsWithin(
      std::chrono::seconds(5), [&] { lock = lockBackup(plainFs(), scratch.path()); },
      [&] { testing::releaseFifo(fifo); }));
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, fifo + " is not a regular file; keepframe keeps its own files there: remove it");
}

TEST(BackupLock, NeverRewritesALockFileThatHoldsNoProcessId) {
  // Free text, an id followed by words, and 40 digits, too many for an id. Each is refused and
  // left byte for byte as it was.
  const std::string contents[] = {"my notes\n", "1234 and more\n", std::string(40, '7')};
  for (const std::string& content : contents) {
    ScratchDir scratch;
    scratch.write(".keepframe/lock", content);
    auto lock = lockBackup(plainFs(), scratch.path());
    ASSERT_FALSE(lock) << ::testing::PrintToString(content);
    EXPECT_EQ(lock.error().message,
              scratch / ".keepframe/lock" +
                  " holds something other than a keepframe process id; keepframe keeps its lock there: remove it");
    EXPECT_EQ(scratch.read(".keepframe/lock"), content);
  }
}

TEST(BackupLock, AnOldIdIsReplacedWholeFromTheStart) {
  ScratchDir scratch;
  // The old id is longer than any current pid, so the rewrite must truncate. Writing "4321\n" over
  // "123456789012\n" in place would leave "4321\n789012\n".
  scratch.write(".keepframe/lock", "123456789012\n");
  auto lock = lockBackup(plainFs(), scratch.path());
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_EQ(scratch.read(".keepframe/lock"), std::to_string(::getpid()) + "\n");
}

TEST(BackupLock, BackupPathThatIsAFileIsAnError) {
  ScratchDir scratch;
  scratch.write("file", "x");
  auto lock = lockBackup(plainFs(), scratch / "file");
  ASSERT_FALSE(lock);
  // The failure comes from creating the directory, and the message carries mkdir's error text.
  EXPECT_EQ(lock.error().message, "mkdir " + (scratch / "file") + ": not a directory");
}

// The lock of a directory that is no backup is held on the directory
// itself: it makes the directory, refuses a second holder, leaves nothing
// inside, and is free again once let go.
TEST(DirectoryLock, OneHolderAtATimeAndNothingLeftInside) {
  ScratchDir scratch;
  const std::string dir = scratch / "library/Trips";
  // lockDirectory creates the missing "library/Trips" as lockBackup does.
  auto first = lockDirectory(plainFs(), dir);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->held());
  EXPECT_EQ(first->root().path(), dir);
  auto second = lockDirectory(plainFs(), dir);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, dir + " is in use by another keepframe run");
  // A backup's lock in the same place is a lock of its own.
  EXPECT_TRUE(lockBackup(plainFs(), scratch / "library"));
  *first = BackupLock();
  // The lock is held on the directory itself, so unlike a backup no `.keepframe` entry is made
  // inside.
  EXPECT_TRUE(testing::treeSnapshot(dir).empty());
  auto again = lockDirectory(plainFs(), dir);
  EXPECT_TRUE(again) << again.error().message;
}

TEST(DirectoryLock, APathThatIsAFileIsAnError) {
  ScratchDir scratch;
  scratch.write("file", "x");
  auto lock = lockDirectory(plainFs(), scratch / "file");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "mkdir " + (scratch / "file") + ": not a directory");
}

}  // namespace
}  // namespace keepframe
