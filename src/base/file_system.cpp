/*
 * Connects open descriptors to the FileSystem that opened them, and builds whole-file writes and
 * directory flushes on the virtual open. It also compares two files byte by byte. FileSystem::open
 * tags each descriptor it returns with its owner, so File::write and File::sync on it reach the
 * overridden write and sync. A File without an owner falls back to the plain fs:: calls.
 * RealFileSystem forwards each virtual call to the fs:: function of the same purpose.
 */
#include "base/file_system.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace keepframe {

// A descriptor's writes and flushes go through the file system that opened
// it, so that a test's double sees every one of them.
Result<void> fs::File::write(std::string_view data) {
  return owner_ ? owner_->write(*this, data) : fs::writeAll(*this, data);
}

Result<void> fs::File::sync() { return owner_ ? owner_->sync(*this) : fs::syncFile(*this); }

Result<fs::File> FileSystem::open(const std::string& path, int flags, uint32_t perm) {
  auto file = openFile(path, flags, perm);
  // The tag is set here, after the virtual openFile, so a double's openFile does not have to set
  // it and its writes still come back through this object.
  if (file) file->reachThrough(this);
  return file;
}

Result<void> FileSystem::writeFile(const std::string& path, std::string_view data, uint32_t perm) {
  auto file = open(path, O_WRONLY | O_CREAT | O_TRUNC, perm);
  if (!file) return file.error();
  // A failed write returns at once and the File destructor closes the descriptor. On success,
  // close is called explicitly so that its own error is reported.
  if (auto r = file->write(data); !r) return r;
  return file->close();
}

Result<void> FileSystem::syncDir(const std::string& path) {
  auto dir = open(path, O_RDONLY | O_DIRECTORY, 0);
  if (!dir) return dir.error();
  return dir->sync();
}

bool sameBytes(FileSystem& fs, const std::string& a, const std::string& b) {
  auto fa = fs.open(a, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  auto fb = fs.open(b, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (!fa || !fb) return false;
  constexpr size_t kChunk = 1 << 20;
  std::vector<char> ba(kChunk), bb(kChunk);
  for (;;) {
    // Each round reads up to 1 MiB of `a`, then reads exactly as many bytes of `b`. If `b` runs
    // out first, its read returns 0 and the files count as different.
    const ssize_t na = ::read(fa->fd(), ba.data(), ba.size());
    if (na < 0) return false;
    size_t got = 0;
    while (got < static_cast<size_t>(na)) {
      const ssize_t nb = ::read(fb->fd(), bb.data() + got, static_cast<size_t>(na) - got);
      if (nb <= 0) return false;
      got += static_cast<size_t>(nb);
    }
    if (std::char_traits<char>::compare(ba.data(), bb.data(), got) != 0) return false;
    // Once `a` is at its end, the files are equal only if `b` is at its end too.
    if (na == 0) {
      char extra;
      return ::read(fb->fd(), &extra, 1) == 0;
    }
  }
}

Result<fs::FileInfo> RealFileSystem::stat(const std::string& path) { return fs::statFile(path); }
Result<fs::FileInfo> RealFileSystem::lstat(const std::string& path) { return fs::lstatFile(path); }
Result<std::string> RealFileSystem::readFile(const std::string& path) { return fs::readFile(path); }
Result<std::string> RealFileSystem::readRegularFile(const std::string& path, int64_t maxBytes) {
  return fs::readRegularFile(path, maxBytes);
}
Result<void> RealFileSystem::write(const fs::File& file, std::string_view data) { return fs::writeAll(file, data); }
Result<void> RealFileSystem::sync(const fs::File& file) { return fs::syncFile(file); }
Result<void> RealFileSystem::rename(const std::string& from, const std::string& to) { return fs::renameFile(from, to); }
Result<void> RealFileSystem::remove(const std::string& path) { return fs::removeFile(path); }
Result<void> RealFileSystem::unlinkAt(const fs::File& dir, const std::string& name) { return fs::unlinkAt(dir, name); }
Result<std::string> RealFileSystem::mkdirTemp(const std::string& dir, const std::string& pattern) {
  return fs::mkdirTemp(dir, pattern);
}
Result<std::string> RealFileSystem::createTemp(const std::string& dir, const std::string& pattern) {
  return fs::createTemp(dir, pattern);
}
Result<void> RealFileSystem::mkdirAll(const std::string& path, uint32_t perm) { return fs::mkdirAll(path, perm); }
Result<fs::File> RealFileSystem::openFile(const std::string& path, int flags, uint32_t perm) {
  return fs::openFile(path, flags, perm);
}

}  // namespace keepframe
