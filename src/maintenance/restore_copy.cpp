/*
 * Copies one backup file into a library target through a fixed hidden temporary beside it.
 * restoreFile opens the source without following links, copies it in chunks, sets the modification
 * time, flushes and verifies the temporary against the record, then renames it into place without
 * replacing. Whenever something already occupies the target, checkInTheWay decides whether it is
 * the same file (alreadyThere) or an error. Failures remove the temporary where they can.
 */
#include "maintenance/restore_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/file_system.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/sha256.h"

namespace keepframe {
namespace {

// 1 MiB per read.
constexpr size_t kChunk = 1 << 20;

// Keeps errno on the error so callers can tell causes apart.
Error sysError(std::string_view what, const std::string& path, int err) {
  Error e = errorf("{} {}: {}", what, path, errnoText(err));
  e.sysErrno = err;
  return e;
}

// An open descriptor, closed on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads until end of file, retrying reads and writes interrupted by a signal.
Result<void> copyContent(int in, int out, const std::string& target) {
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read the backup's copy of", target, errno);
    }
    if (n == 0) return {};
    // write may take fewer bytes than asked, so the rest of the chunk is written from where it
    // stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return sysError("write", target, errno);
      }
      done += w;
    }
  }
}

// The flushed temporary copy matches what the backup recorded of the file.
Result<void> checkCopy(const std::string& temp, const std::string& from, const RecordedCopy& record) {
  auto info = fs::lstatFile(temp);
  if (!info) return info.error();
  // A recorded size of 0 means none was recorded, so it is not compared.
  if (record.size > 0 && info->size != record.size) {
    return errorf("the backup's {} has {} bytes, {} recorded", from, info->size, record.size);
  }
  if (!record.checksum.empty()) {
    RealFileSystem plain;  // a restore writes into the library, not the backup
    auto digest = fileSHA256(plain, temp);
    if (!digest) return digest.error();
    if (*digest != record.checksum) return errorf("the backup's {} no longer has its recorded checksum", from);
  }
  return {};
}

// Renames without replacing; a file system without that rename links and
// unlinks, which replaces nothing either.
int renameNoReplace(const std::string& from, const std::string& to) {
  // Where RENAME_NOREPLACE is refused (EINVAL, ENOSYS) a hard link gives the same no-replace
  // guarantee: link fails with EEXIST if the target exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

// For a target "a/IMG_1.JPG" the temporary is "a/.IMG_1.JPG.keepframe-restore".
std::string restoreTempPath(const std::string& target) {
  return paths::join({paths::dir(target), "." + paths::base(target) + ".keepframe-restore"});
}

Result<Placed> checkInTheWay(const std::string& from, const std::string& target, const RecordedCopy& record) {
  auto there = fs::lstatFile(target);
  if (!there) return there.error();
  auto source = fs::lstatFile(from);
  if (!source) return source.error();
  auto sameContent = [&] {
    RealFileSystem plain;  // the library's copy, not the backup's
    if (record.checksum.empty()) return sameBytes(plain, from, target);
    auto digest = fileSHA256(plain, target);
    return digest && *digest == record.checksum;
  };
  // Sizes are compared before content, so a file of another size is never read; a link or
  // directory fails isRegular.
  const bool same = there->isRegular && there->size == source->size && sameContent();
  if (!same) return errorf("a different file is in the way: {}", target);
  // A copy killed between its link and the removal of its temporary name
  // left that name behind.
  (void)::unlink(restoreTempPath(target).c_str());  // best effort: usually there is none
  return Placed::alreadyThere;
}

Result<Placed> restoreFile(const std::string& from, const std::string& target, const RecordedCopy& record) {
  // Anything at the target, or an error other than ENOENT while checking, is judged by
  // checkInTheWay instead of copying.
  if (::access(target.c_str(), F_OK) == 0 || errno != ENOENT) return checkInTheWay(from, target, record);

  Fd in{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) return sysError("open", from, errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return sysError("inspect", from, errno);
  if (!S_ISREG(st.st_mode)) return errorf("{} is not a regular file", from);

  const std::string temp = restoreTempPath(target);
  // O_TRUNC lets a temporary left by a killed run be overwritten.
  Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (out.fd < 0) return sysError("create", temp, errno);
  auto fail = [&](Error e) -> Result<Placed> {
    (void)::unlink(temp.c_str());  // best effort: the next run overwrites it
    return e;
  };
  if (auto copied = copyContent(in.fd, out.fd, target); !copied) return fail(copied.error());
  // Access time is left alone; modification time comes from the backup file unless the record
  // gives one, which is then used at whole seconds.
  timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (record.mtimeSeconds) times[1] = {static_cast<time_t>(*record.mtimeSeconds), 0};
  if (::futimens(out.fd, times) != 0) return fail(sysError("set the time of", temp, errno));
  // Flushed before checking and renaming, so the placed name never points at unwritten data.
  if (::fsync(out.fd) != 0) return fail(sysError("flush", temp, errno));
  if (auto checked = checkCopy(temp, from, record); !checked) return fail(checked.error());

  if (int err = renameNoReplace(temp, target); err != 0) {
    (void)::unlink(temp.c_str());  // best effort, as above
    // A file that appeared at the target after the first check is judged like one found there at
    // the start.
    if (err == EEXIST) return checkInTheWay(from, target, record);
    return sysError("place", target, err);
  }
  // The directory is synced so the new name survives a crash.
  if (auto synced = fs::syncDir(paths::dir(target)); !synced) return synced.error();
  return Placed::copied;
}

}  // namespace keepframe
