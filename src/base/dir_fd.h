#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/error.h"
#include "base/fs.h"

// Reaching the files a backup keeps for itself through directory
// descriptors, one name at a time, never following a symbolic link: a link
// planted in the backup cannot send a write or a removal elsewhere.
namespace keepframe::dirfd {

// What fstatat tells of an entry, not following a link.
struct Status {
  bool isDir = false;
  bool isRegular = false;
  bool isSymlink = false;
  uint64_t hardLinks = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanos = 0;
};

// Opens the directory `name` inside the open directory `parent` without
// following a link; `shown` is its path for messages. A link, or anything
// not a directory, is an error naming `shown`.
Result<fs::File> openDir(const fs::File& parent, const std::string& name, const std::string& shown);

// Like openDir, creating the directory (mode `perm`) first when missing.
Result<fs::File> makeDir(const fs::File& parent, const std::string& name, const std::string& shown, uint32_t perm);

// Opens the regular file `name` inside `dir` with the open(2) `flags`
// (O_CREAT with `perm`), never following a link and never blocking on a
// FIFO; `shown` is its path for messages. A link, or anything not a regular
// file, is an error naming `shown`. The file reaches the file system `dir`
// was opened through.
Result<fs::File> openFileAt(const fs::File& dir, const std::string& name, const std::string& shown, int flags,
                            uint32_t perm);

// The status of `name` inside `dir` itself (a link is reported as one);
// nothing when there is no such entry.
Result<std::optional<Status>> statAt(const fs::File& dir, const std::string& name);

// The names inside `dir`, in byte order, "." and ".." left out.
Result<std::vector<std::string>> names(const fs::File& dir);
// The names of the directories themselves (not links to one) inside `dir`.
Result<std::vector<std::string>> subdirectories(const fs::File& dir);
// Both of the above from one read of the directory.
struct Listing {
  std::vector<std::string> names;
  std::vector<std::string> subdirectories;
};
Result<Listing> list(const fs::File& dir);

// unlinkat(2) of the file (not directory) `name` inside `dir`: a link is
// removed as a link. Through the file system `dir` was opened through.
Result<void> unlinkFile(const fs::File& dir, const std::string& name);

// Removes `name` inside `dir` and, when it is a directory itself, all
// below it; a link is removed as a link, never followed. Fine when it is
// already gone.
Result<void> removeTree(const fs::File& dir, const std::string& name);

// The status of what `st` describes.
Status statusOf(const struct stat& st);

// The error for a link or another kind of file found where the backup
// keeps one of its own.
Error notOwnPlace(const std::string& shown, const Status& info, bool wantDir);

}  // namespace keepframe::dirfd
