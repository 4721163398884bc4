#include "base/backup_lock.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/backup_names.h"
#include "base/dir_fd.h"
#include "base/paths.h"

namespace keepframe {

namespace {

constexpr const char* kLockFile = "lock";

// The process id a lock file holds, or nothing when it holds none.
std::optional<long> pidIn(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The holder's id as its lock file states it: "pid N", or "pid unknown"
// when the file holds no id (the holder may not have written it yet).
std::string holderOf(fs::File& file) {
  auto content = file.readAll();
  const std::optional<long> pid = content ? pidIn(*content) : std::nullopt;
  return pid ? "pid " + std::to_string(*pid) : "pid unknown";
}

// Only a regular file that no other name shares can be the lock: anything
// else would make keepframe block on it, act on a device or overwrite a
// file kept elsewhere.
Result<void> checkLockKind(const std::string& shown, const dirfd::Status& info) {
  if (!info.isRegular) return dirfd::notOwnPlace(shown, info, false);
  if (info.hardLinks > 1) return errorf("{} has other names (hard links); keepframe's lock has none: remove it", shown);
  return {};
}

Result<fs::File> openLockFile(const fs::File& lockDir, const std::string& shown) {
  auto before = dirfd::statAt(lockDir, kLockFile);
  if (!before) return before.error();
  if (*before) {
    if (auto kind = checkLockKind(shown, **before); !kind) return kind.error();
  }
  // Never truncated on open: a run that finds the lock taken reads the
  // holder's id from it. O_NONBLOCK: what was swapped in since the check is
  // refused below rather than waited on.
  const int fd =
      ::openat(lockDir.fd(), kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ELOOP) return dirfd::notOwnPlace(shown, dirfd::Status{.isSymlink = true}, false);
    return sysError("open", shown, errno);
  }
  fs::File file(fd, shown, lockDir.owner());
  struct stat st {};
  if (::fstat(fd, &st) != 0) return sysError("stat", shown, errno);
  if (auto kind = checkLockKind(shown, dirfd::statusOf(st)); !kind) return kind.error();
  return file;
}

// Every place at the backup's root where it keeps its own files holds the
// right kind of thing, or nothing.
Result<void> checkOwnPlaces(const fs::File& root, const std::string& dir) {
  auto check = [&](std::string_view name, bool wantDir) -> Result<void> {
    auto info = dirfd::statAt(root, std::string(name));
    if (!info) return info.error();
    if (!*info || (wantDir ? (*info)->isDir : (*info)->isRegular)) return {};
    return dirfd::notOwnPlace(paths::join({dir, std::string(name)}), **info, wantDir);
  };
  for (std::string_view name : kBackupOwnFiles) {
    if (auto checked = check(name, false); !checked) return checked;
  }
  for (std::string_view name : kBackupOwnDirs) {
    if (auto checked = check(name, true); !checked) return checked;
  }
  return {};
}

// Takes the exclusive lock on `file` if no one holds it: false when another
// open file holds it.
Result<bool> lockWithoutWaiting(const fs::File& file, const std::string& shown) {
  int locked;
  do {
    locked = ::flock(file.fd(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return sysError("lock", shown, errno);
}

}  // namespace

Result<BackupLock> lockBackup(FileSystem& fs, const std::string& dir) {
  const std::string lockDirPath = paths::join({dir, kOwnDirName});
  const std::string path = paths::join({lockDirPath, kLockFile});
  // The backup directory itself is the user's choice, links and all.
  if (auto made = fs.mkdirAll(dir, 0755); !made) return made.error();
  auto root = fs.open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (!root) return root.error();
  auto lockDir = dirfd::makeDir(*root, kOwnDirName, lockDirPath, 0755);
  if (!lockDir) return lockDir.error();
  auto file = openLockFile(*lockDir, path);
  if (!file) return file.error();
  auto locked = lockWithoutWaiting(*file, path);
  if (!locked) return locked.error();
  if (!*locked) return errorf("{} is in use by another keepframe run ({})", dir, holderOf(*file));
  // A process id is a few digits: anything longer is not a lock's.
  char head[32];
  const ssize_t read = ::pread(file->fd(), head, sizeof head, 0);
  if (read < 0) return sysError("read", path, errno);
  if (read > 0 && (read == sizeof head || !pidIn(std::string_view(head, static_cast<size_t>(read))))) {
    return errorf("{} holds something other than a keepframe process id; keepframe keeps its lock there: remove it",
                  path);
  }
  if (auto own = checkOwnPlaces(*root, dir); !own) return own.error();
  if (::ftruncate(file->fd(), 0) != 0) return sysError("truncate", path, errno);
  if (::lseek(file->fd(), 0, SEEK_SET) != 0) return sysError("seek", path, errno);
  if (auto written = file->write(std::to_string(::getpid()) + "\n"); !written) return written.error();
  return BackupLock(std::move(*root), std::move(*file));
}

Result<BackupLock> lockDirectory(FileSystem& fs, const std::string& dir) {
  if (auto made = fs.mkdirAll(dir, 0755); !made) return made.error();
  auto root = fs.open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (!root) return root.error();
  // A lock belongs to an open file, not to a descriptor: the one it is held
  // on is a second opening of the directory.
  auto held = fs.open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (!held) return held.error();
  auto locked = lockWithoutWaiting(*held, dir);
  if (!locked) return locked.error();
  if (!*locked) return errorf("{} is in use by another keepframe run", dir);
  return BackupLock(std::move(*root), std::move(*held));
}

}  // namespace keepframe
