/*
 * Opens library files with checks against whatever may have replaced them: openRegularFile refuses
 * symbolic links, does not block on a pipe, and rejects anything but a regular file.
 * readSmallRegularFile builds on it and checks the size cap before reading.
 */
#include "platform/folder/safe_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keepframe::platform::folder {

Result<fs::File> openRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return sysError("open", path, errno);
  fs::File file(fd, path);
  struct stat st {};
  if (fstat(fd, &st) != 0) return sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return errorf("open {}: not a regular file", path);
  return file;
}

Result<std::string> readSmallRegularFile(const std::string& path, int64_t maxSize) {
  auto file = openRegularFile(path);
  if (!file) return file.error();
  struct stat st {};
  if (fstat(file->fd(), &st) != 0) return sysError("stat", path, errno);
  if (st.st_size > maxSize) return errorf("read {}: file too large", path);
  return file->readAll();
}

}  // namespace keepframe::platform::folder
