/*
 * Works on paths one name at a time from an open directory descriptor, never following a link. It
 * opens, creates, stats, lists, unlinks and removes whole trees. Every opened descriptor keeps the
 * owner FileSystem of its parent, so nested operations reach the same file system. Errors about a
 * link or the wrong kind of entry come from notOwnPlace and name the path in `shown`.
 */
#include "base/dir_fd.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_system.h"

namespace keepframe::dirfd {

namespace {

// Deeper than anything keepframe makes; a deeper tree is not its own.
constexpr int kMaxDepth = 32;

// Goes depth first: it lists the children in byte order, removes each of them, then removes the
// directory itself. `depth` counts the levels below the starting name, and opening stops at 32
// levels. Because statAt does not follow links, a link to a directory is unlinked as a plain file.
Result<void> removeTreeDepth(const fs::File& dir, const std::string& name, int depth) {
  const std::string shown = dir.path() + "/" + name;
  auto info = statAt(dir, name);
  if (!info) return info.error();
  // Already gone: success, so removing a tree twice is harmless.
  if (!*info) return {};
  if ((*info)->isDir) {
    if (depth >= kMaxDepth) return errorf("{}: directory tree too deep to remove", shown);
    auto sub = openDir(dir, name, shown);
    if (!sub) return sub.error();
    auto inside = names(*sub);
    if (!inside) return inside.error();
    for (const std::string& child : *inside) {
      if (auto removed = removeTreeDepth(*sub, child, depth + 1); !removed) return removed;
    }
    // ENOENT is accepted here and below, so an entry that someone else removed meanwhile is not an
    // error.
    if (::unlinkat(dir.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return sysError("remove", shown, errno);
    }
    return {};
  }
  if (::unlinkat(dir.fd(), name.c_str(), 0) != 0 && errno != ENOENT) return sysError("remove", shown, errno);
  return {};
}

}  // namespace

Status statusOf(const struct stat& st) {
  // Listed in the order Status declares its fields: isDir, isRegular, isSymlink, hardLinks, then
  // mtime seconds and nanoseconds.
  return {S_ISDIR(st.st_mode), S_ISREG(st.st_mode), S_ISLNK(st.st_mode), st.st_nlink, st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec};
}

Error notOwnPlace(const std::string& shown, const Status& info, bool wantDir) {
  // A link is reported as a link whether a directory or a file was wanted there.
  if (info.isSymlink) {
    return errorf("{} is a symbolic link; keepframe keeps its own files there and follows no link: remove it",
                  shown);
  }
  return errorf("{} is not a {}; keepframe keeps its own files there: remove it", shown,
                wantDir ? "directory" : "regular file");
}

Result<fs::File> openFileAt(const fs::File& dir, const std::string& name, const std::string& shown, int flags,
                            uint32_t perm) {
  // O_NOFOLLOW makes a link at the last step fail with ELOOP, and O_NONBLOCK keeps the open from
  // waiting on a FIFO.
  const int fd = ::openat(dir.fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, perm);
  if (fd < 0) {
    if (errno == ELOOP) return notOwnPlace(shown, Status{.isSymlink = true}, false);
    return sysError("open", shown, errno);
  }
  fs::File file(fd, shown, dir.owner());
  struct stat st {};
  if (::fstat(fd, &st) != 0) return sysError("stat", shown, errno);
  // The type is checked with fstat on the opened descriptor itself, so the answer is about what
  // was really opened, not a name that might have been swapped.
  if (!S_ISREG(st.st_mode)) return notOwnPlace(shown, statusOf(st), false);
  return file;
}

Result<std::optional<Status>> statAt(const fs::File& dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing entry is an empty optional, not an error. Any other failure is an error.
    if (errno == ENOENT) return std::optional<Status>();
    return sysError("stat", dir.path() + "/" + name, errno);
  }
  return std::optional<Status>(statusOf(st));
}

Result<fs::File> openDir(const fs::File& parent, const std::string& name, const std::string& shown) {
  const int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fs::File(fd, shown, parent.owner());
  const int openErrno = errno;
  // ELOOP means a link and ENOTDIR means some other kind of entry. If the follow-up stat fails or
  // finds nothing, the original open errno is reported instead.
  if (openErrno == ELOOP || openErrno == ENOTDIR) {
    auto info = statAt(parent, name);
    if (info && *info) return notOwnPlace(shown, **info, true);
  }
  return sysError("open", shown, openErrno);
}

Result<fs::File> makeDir(const fs::File& parent, const std::string& name, const std::string& shown, uint32_t perm) {
  // mkdirat never follows a link at the last step: a link there fails
  // with EEXIST and is then refused by the open.
  if (::mkdirat(parent.fd(), name.c_str(), perm) != 0 && errno != EEXIST) return sysError("mkdir", shown, errno);
  return openDir(parent, name, shown);
}

namespace {

struct Item {
  std::string name;
  unsigned char type;  // d_type: DT_UNKNOWN when the file system does not say
};

// The directory's items in byte order of their names.
Result<std::vector<Item>> readItems(const fs::File& dir) {
  // fdopendir takes over the descriptor it is given: hand it a copy.
  const int copy = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return sysError("open", dir.path(), errno);
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int openErrno = errno;
    ::close(copy);
    return sysError("read", dir.path(), openErrno);
  }
  std::vector<Item> found;
  // readdir returns null both at the end and on error; only errno, reset before each call, tells
  // them apart.
  errno = 0;
  while (const dirent* item = ::readdir(stream)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") found.push_back({name, item->d_type});
    errno = 0;
  }
  const int readErrno = errno;
  ::closedir(stream);
  if (readErrno != 0) return sysError("read", dir.path(), readErrno);
  std::sort(found.begin(), found.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  return found;
}

}  // namespace

Result<std::vector<std::string>> names(const fs::File& dir) {
  auto items = readItems(dir);
  if (!items) return items.error();
  std::vector<std::string> found;
  for (Item& item : *items) found.push_back(std::move(item.name));
  return found;
}

Result<std::vector<std::string>> subdirectories(const fs::File& dir) {
  auto listing = list(dir);
  if (!listing) return listing.error();
  return std::move(listing->subdirectories);
}

Result<Listing> list(const fs::File& dir) {
  auto items = readItems(dir);
  if (!items) return items.error();
  Listing found;
  for (Item& item : *items) {
    bool isDir = item.type == DT_DIR;
    // When d_type is unknown, the entry is checked with statAt, which does not follow links. A
    // failed or empty stat counts the entry as not a directory.
    if (item.type == DT_UNKNOWN) {
      auto info = statAt(dir, item.name);
      isDir = info && *info && (*info)->isDir;
    }
    if (isDir) found.subdirectories.push_back(item.name);
    found.names.push_back(std::move(item.name));
  }
  return found;
}

Result<void> removeTree(const fs::File& dir, const std::string& name) { return removeTreeDepth(dir, name, 0); }

Result<void> unlinkFile(const fs::File& dir, const std::string& name) {
  // Goes through the FileSystem that opened `dir` when it has one, otherwise straight to
  // fs::unlinkAt.
  return dir.owner() ? dir.owner()->unlinkAt(dir, name) : fs::unlinkAt(dir, name);
}

}  // namespace keepframe::dirfd
