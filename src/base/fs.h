#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

// The plain operating-system calls, and the open descriptor. Whatever
// touches a backup reaches them through the FileSystem it is handed
// (base/file_system.h), so that tests can see and fail each call.
namespace keepframe {
class FileSystem;
}

namespace keepframe::fs {

// The mode of a directory keepframe makes (less the umask): whoever may
// read the backup may list it.
inline constexpr uint32_t kDirPerm = 0755;

struct FileInfo {
  int64_t size = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanos = 0;
  int64_t inode = 0;
  uint32_t mode = 0;  // permission bits
  bool isDir = false;
  bool isRegular = false;
  bool isSymlink = false;
};

// An open file descriptor, closed when the File goes away. One opened
// through a FileSystem writes and flushes through it; one opened by the
// plain calls writes and flushes directly.
class File {
 public:
  File() = default;
  explicit File(int fd, std::string path, FileSystem* owner = nullptr)
      : fd_(fd), path_(std::move(path)), owner_(owner) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  Result<void> write(std::string_view data);
  Result<std::string> readAll();
  Result<void> sync();
  Result<void> close();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The file system this descriptor was opened through, if any: a
  // directory opened inside it (dir_fd.h) reaches the same one.
  FileSystem* owner() const { return owner_; }
  void reachThrough(FileSystem* owner) { owner_ = owner; }

 private:
  int fd_ = -1;
  std::string path_;
  FileSystem* owner_ = nullptr;
};

Result<FileInfo> statFile(const std::string& path);
Result<FileInfo> lstatFile(const std::string& path);
Result<File> openFile(const std::string& path, int flags, uint32_t perm);
Result<std::string> readFile(const std::string& path);
// The whole content of `path` when it is a regular file (symbolic links
// followed) of at most `maxBytes`; otherwise an error "<path> is not a
// regular file" or "<path> is larger than <limit>" (without an errno). The
// open never waits, so a FIFO is refused rather than blocking for a writer,
// and reading stops past the limit, so neither a device nor a file that
// grows while it is read can fill memory.
Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes);
Result<void> writeFile(const std::string& path, std::string_view data, uint32_t perm);
Result<void> renameFile(const std::string& from, const std::string& to);
Result<void> removeFile(const std::string& path);
Result<std::string> mkdirTemp(const std::string& dir, const std::string& pattern);
Result<std::string> createTemp(const std::string& dir, const std::string& pattern);
// write(2) of all of `data`, and fsync(2), on the descriptor itself.
Result<void> writeAll(const File& file, std::string_view data);
Result<void> syncFile(const File& file);
// unlinkat(2) of the file (not directory) `name` inside `dir`.
Result<void> unlinkAt(const File& dir, const std::string& name);

// Creates `path` and every missing parent with `perm`; fine if it exists.
Result<void> mkdirAll(const std::string& path, uint32_t perm);
// Removes `path` and everything below it; fine if it does not exist.
Result<void> removeAll(const std::string& path);
// Gives a file made private by createTemp the mode `perm` less the
// process's umask, as an ordinary new file would have: what lands in a
// backup must be readable by whoever may read the backup.
Result<void> chmodAsCreated(const std::string& path, uint32_t perm);
// Flushes the directory itself to stable storage, so that the names just
// created, renamed or removed in it survive a power loss.
Result<void> syncDir(const std::string& path);

}  // namespace keepframe::fs
