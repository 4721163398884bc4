#pragma once

#include <string>

#include "base/error.h"
#include "base/fs.h"

namespace keepframe {

// The lock file of a backup directory, relative to it. It lives in the
// directory cleanup never enters, so it is never taken for an orphan.
inline constexpr const char* kBackupLockName = ".keepframe/lock";

// One writer per backup: an exclusive advisory lock (flock) on the backup's
// lock file, held for as long as the value lives. The kernel drops it when
// the holder's process ends, however it ends, so a killed run leaves no
// stale lock behind. The file itself stays when the lock is released:
// removing it would let a waiter that opened the old file lock it while a
// third run locks a new one.
class BackupLock {
 public:
  BackupLock() = default;  // holds nothing
  BackupLock(BackupLock&&) noexcept = default;
  BackupLock& operator=(BackupLock&&) noexcept = default;
  BackupLock(const BackupLock&) = delete;
  BackupLock& operator=(const BackupLock&) = delete;

  bool held() const { return file_.fd() >= 0; }

 private:
  friend Result<BackupLock> lockBackup(const std::string& dir);
  explicit BackupLock(fs::File file) : file_(std::move(file)) {}

  fs::File file_;
};

// Takes the lock of the backup in `dir` without waiting, creating the
// directory (with its parents) and the lock file when missing, and writes
// this process's id into the file. When another run holds it, the error is
// "<dir> is in use by another keepframe run (pid N)", N read from the file
// ("pid unknown" when it holds no id).
Result<BackupLock> lockBackup(const std::string& dir);

}  // namespace keepframe
