/*
 * Wraps the POSIX calls a backup needs in functions returning Result, whose errors name the
 * failing call and path and keep the errno. File owns one descriptor and closes it on destruction
 * or move-assignment; a moved-from File holds -1, so no descriptor is closed twice. Reads and
 * writes retry on EINTR and loop until every byte has moved. Temporary names come from a pattern
 * whose last "*" is replaced by random digits, retrying while the name already exists.
 */
#include "base/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"

namespace keepframe::fs {

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)), owner_(other.owner_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed first. Self-assignment is skipped, since it would close
    // the very descriptor being kept.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    owner_ = other.owner_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}


Result<std::string> File::readAll() {
  std::string out;
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path_, errno);
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}


Result<void> File::close() {
  int fd = fd_;
  // fd_ is cleared before closing, so the destructor never closes it again, even when close
  // reports an error.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return sysError("close", path_, errno);
  return {};
}

namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.size = st.st_size;
  info.mtimeSeconds = st.st_mtim.tv_sec;
  info.mtimeNanos = st.st_mtim.tv_nsec;
  info.inode = static_cast<int64_t>(st.st_ino);
  // Only the permission, setuid, setgid and sticky bits are kept; the file type goes into the
  // three flags below.
  info.mode = st.st_mode & 07777;
  info.isDir = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isSymlink = S_ISLNK(st.st_mode);
  return info;
}

std::string randomDigits() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // At most ten decimal digits, with no leading zeros.
  return std::to_string(rng() % 10000000000ULL);
}

// Tries new names from `pattern` until `create` does not report EEXIST.
Result<std::string> createUnique(const std::string& dir, const std::string& pattern, std::string_view op,
                                 const std::function<int(const std::string&)>& create) {
  size_t star = pattern.rfind('*');
  std::string prefix = star == std::string::npos ? pattern : pattern.substr(0, star);
  std::string suffix = star == std::string::npos ? "" : pattern.substr(star + 1);
  std::string parent = dir.empty() ? "/tmp" : dir;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = paths::join({parent, prefix + randomDigits() + suffix});
    if (create(path) == 0) return path;
    // Any error other than a name clash ends the search. The message shows the pattern rather than
    // the random name.
    if (errno != EEXIST) return sysError(op, paths::join({parent, pattern}), errno);
  }
  // After 10000 clashes in a row, the failure is reported as EEXIST.
  return sysError(op, paths::join({parent, pattern}), EEXIST);
}

}  // namespace

Result<FileInfo> statFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return sysError("stat", path, errno);
  return infoOf(st);
}

Result<FileInfo> lstatFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return sysError("lstat", path, errno);
  return infoOf(st);
}

Result<File> openFile(const std::string& path, int flags, uint32_t perm) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, perm);
  if (fd < 0) return sysError("open", path, errno);
  return File(fd, path);
}

Result<std::string> readFile(const std::string& path) {
  auto file = openFile(path, O_RDONLY, 0);
  if (!file) return file.error();
  return file->readAll();
}

namespace {

Error tooLarge(const std::string& path, int64_t maxBytes) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  // A limit that is a whole number of mebibytes is worded in MiB: 8388608 gives "larger than 8
  // MiB", while 1000 stays in bytes.
  if (maxBytes > 0 && maxBytes % kMiB == 0) return errorf("{} is larger than {} MiB", path, maxBytes / kMiB);
  return errorf("{} is larger than {} bytes", path, maxBytes);
}

}  // namespace

Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes) {
  auto file = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!file) return file.error();
  struct stat st;
  if (::fstat(file->fd(), &st) != 0) return sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return errorf("{} is not a regular file", path);
  if (st.st_size > maxBytes) return tooLarge(path, maxBytes);
  // O_NONBLOCK does not change how a regular file reads. One byte more than
  // the limit is asked for, to notice a file that grew since the fstat.
  std::string out(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t used = 0;
  while (true) {
    // When the buffer is full, a count past the limit means the file grew too far; otherwise the
    // buffer doubles, capped at limit+1. With size 100 and limit 150, the buffer goes from 101 to
    // 151 bytes, and filling all 151 fails.
    if (used == out.size()) {
      if (static_cast<int64_t>(used) > maxBytes) return tooLarge(path, maxBytes);
      out.resize(std::min<size_t>(out.size() * 2, static_cast<size_t>(maxBytes) + 1));
    }
    ssize_t n = ::read(file->fd(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out.resize(used);
  return out;
}

Result<void> writeFile(const std::string& path, std::string_view data, uint32_t perm) {
  auto file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, perm);
  if (!file) return file.error();
  if (auto r = file->write(data); !r) return r;
  return file->close();
}

Result<void> renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // Both paths appear in the message, so it is built here instead of with sysError.
    return Error{"rename " + from + " " + to + ": " + errnoText(errno), errno};
  }
  return {};
}

Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  int unlinkErrno = errno;
  // unlink of a directory fails with EISDIR on Linux and EPERM under POSIX, so rmdir is tried in
  // those cases. If rmdir fails, unlink's errno is still the one reported.
  if (unlinkErrno == EISDIR || unlinkErrno == EPERM) {
    if (::rmdir(path.c_str()) == 0) return {};
  }
  return sysError("remove", path, unlinkErrno);
}

Result<std::string> mkdirTemp(const std::string& dir, const std::string& pattern) {
  return createUnique(dir, pattern, "mkdirtemp",
                      [](const std::string& path) { return ::mkdir(path.c_str(), 0700); });
}

Result<std::string> createTemp(const std::string& dir, const std::string& pattern) {
  return createUnique(dir, pattern, "open", [](const std::string& path) {
    // O_EXCL makes an existing name fail with EEXIST, which createUnique treats as a clash. The
    // file is created with mode 0600 and closed at once.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    ::close(fd);
    return 0;
  });
}

Result<void> writeAll(const File& file, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(file.fd(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", file.path(), errno);
    }
    // A short write leaves the rest of `data` for the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> unlinkAt(const File& dir, const std::string& name) {
  if (::unlinkat(dir.fd(), name.c_str(), 0) != 0) return sysError("remove", dir.path() + "/" + name, errno);
  return {};
}

Result<void> syncFile(const File& file) {
  if (::fsync(file.fd()) != 0) return sysError("sync", file.path(), errno);
  return {};
}

Result<void> mkdirAll(const std::string& path, uint32_t perm) {
  struct stat st;
  // stat follows links, so a link to a directory counts as an existing directory. Any other
  // existing entry gives ENOTDIR.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", path, ENOTDIR);
  }
  std::string parent = paths::dir(path);
  // Parents are created first. The recursion stops at ".", at "/", or when the parent equals the
  // path.
  if (parent != path && parent != "." && parent != "/") {
    if (auto r = mkdirAll(parent, perm); !r) return r;
  }
  // EEXIST is ignored because something else may create the directory between the stat and the
  // mkdir.
  if (::mkdir(path.c_str(), perm) != 0 && errno != EEXIST) return sysError("mkdir", path, errno);
  return {};
}

Result<void> removeAll(const std::string& path) {
  struct stat st;
  // lstat is used so that a missing path counts as success and a link is checked without following
  // it.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return sysError("remove", path, errno);
  }
  auto removeOne = [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); };
  // FTW_DEPTH visits children before their directory, so each directory is already empty when
  // ::remove reaches it. FTW_PHYS keeps links from being followed.
  if (::nftw(path.c_str(), removeOne, 32, FTW_DEPTH | FTW_PHYS) != 0) return sysError("remove", path, errno);
  return {};
}

namespace {

// The umask, read without changing it (umask(2) can only set it, which
// would race with other threads creating files).
uint32_t currentUmask() {
  // The umask is read once and cached. If the status file cannot be read or has no Umask line, 022
  // is used.
  static const uint32_t mask = [] {
    auto status = readFile("/proc/self/status");
    if (status) {
      if (size_t at = status->find("\nUmask:"); at != std::string::npos) {
        // Skips the 7 characters of "\nUmask:" and parses the rest as octal; strtoul skips the
        // whitespace before the digits.
        return static_cast<uint32_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
      }
    }
    return uint32_t{022};
  }();
  return mask;
}

}  // namespace

Result<void> chmodAsCreated(const std::string& path, uint32_t perm) {
  // For example, perm 0644 with umask 027 gives 0640.
  if (::chmod(path.c_str(), perm & ~currentUmask()) != 0) return sysError("chmod", path, errno);
  return {};
}

Result<void> syncDir(const std::string& path) {
  auto dir = openFile(path, O_RDONLY | O_DIRECTORY, 0);
  if (!dir) return dir.error();
  return dir->sync();
}

}  // namespace keepframe::fs
