#include "engine/destination_guard.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

#include "base/backup_names.h"
#include "base/dir_fd.h"
#include "base/paths.h"

namespace keepframe {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Whether `dir` holds anything at all; errors count as holding something.
bool isEmptyDir(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
  if (!stream) return false;
  while (const dirent* item = ::readdir(stream.get())) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") return false;
  }
  return true;
}

}  // namespace

void markBackup(const fs::File& root) {
  const std::string path = kBackupMarkerPath;
  const size_t slash = path.find('/');
  auto dir = dirfd::openDir(root, path.substr(0, slash), paths::join({root.path(), path.substr(0, slash)}));
  if (!dir) return;
  const int fd = ::openat(dir->fd(), path.substr(slash + 1).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;  // there already, or cannot be made: nothing more to do
  fs::File marker(fd, paths::join({root.path(), path}));
  (void)marker.write("keepframe backup\n");  // best effort, as said
}

Result<void> checkDestination(const std::string& dir, bool init) {
  struct stat st {};
  // Not there yet: the run makes it. Not a directory: the lock says so.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (init || holdsBackup(dir) || isEmptyDir(dir)) return {};
  return errorf(
      "{} is not empty and holds no keepframe backup (no downloads.jsonl, downloads.db or .keepframe); "
      "to start a backup in it all the same, run again with --init",
      dir);
}

}  // namespace keepframe
