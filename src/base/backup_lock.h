#pragma once

#include <string>

#include "base/error.h"
#include "base/file_system.h"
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
  // The backup directory as it was opened for the lock: the backup's own
  // files are reached from it, one name at a time.
  const fs::File& root() const { return root_; }

 private:
  friend Result<BackupLock> lockBackup(FileSystem& fs, const std::string& dir);
  friend Result<BackupLock> lockDirectory(FileSystem& fs, const std::string& dir);
  BackupLock(fs::File root, fs::File file) : root_(std::move(root)), file_(std::move(file)) {}

  fs::File root_;
  fs::File file_;
};

// Takes the lock of the backup in `dir` through `fs` without waiting, creating the
// directory (with its parents) and the lock file when missing, and writes
// this process's id into the file. When another run holds it, the error is
// "<dir> is in use by another keepframe run (pid N)", N read from the file
// ("pid unknown" when it holds no id).
//
// The lock is reached through directory descriptors and never through a
// link: a symbolic link, a FIFO, a device or a file with further hard links
// where .keepframe or its lock belongs is refused without being opened for
// writing (and without waiting on it), and so is a lock file whose content
// is not a process id, which keepframe did not write. Once locked, a link or
// a file of the wrong kind in any place where the backup keeps its own
// files (the manifest, the failure list, the log, .keepframe-tmp) is
// refused too, naming it: nothing is written through such a place.
// The backup's root, and every directory opened from it, reach `fs`.
Result<BackupLock> lockBackup(FileSystem& fs, const std::string& dir);

// The same lock for a directory keepframe writes into that is no backup
// (restore's target, a library tree): held on the directory itself, so that
// no lock file is left among the user's files, before, during or after the
// run. Creates the directory (with its parents) when missing. When another
// run holds it, the error is "<dir> is in use by another keepframe run".
// root() is the directory as it was opened for the lock, through `fs`.
Result<BackupLock> lockDirectory(FileSystem& fs, const std::string& dir);

}  // namespace keepframe
