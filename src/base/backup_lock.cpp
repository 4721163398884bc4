#include "base/backup_lock.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/paths.h"

namespace keepframe {

namespace {

// The holder's id as its lock file states it: "pid N", or "pid unknown"
// when the file holds no id (the holder may not have written it yet).
std::string holderOf(fs::File& file) {
  auto content = file.readAll();
  if (!content) return "pid unknown";
  std::string_view text = *content;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return "pid unknown";
  return "pid " + std::to_string(pid);
}

}  // namespace

Result<BackupLock> lockBackup(const std::string& dir) {
  const std::string path = paths::join({dir, kBackupLockName});
  if (auto made = fs::mkdirAll(paths::dir(path), 0755); !made) return made.error();
  // Never truncated on open: a run that finds the lock taken reads the
  // holder's id from it.
  auto file = fs::openFileFunc(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (!file) return file.error();
  int locked;
  do {
    locked = ::flock(file->fd(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno != EWOULDBLOCK) return sysError("lock", path, errno);
    return errorf("{} is in use by another keepframe run ({})", dir, holderOf(*file));
  }
  if (::ftruncate(file->fd(), 0) != 0) return sysError("truncate", path, errno);
  if (auto written = file->write(std::to_string(::getpid()) + "\n"); !written) return written.error();
  return BackupLock(std::move(*file));
}

}  // namespace keepframe
