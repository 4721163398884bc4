/*
 * Copies one regular file to a new path. It tries a reflink first, then copy_file_range in 8 MiB
 * pieces, and falls back to read and write when the kernel refuses copy_file_range before any byte
 * has moved. A CopyWatch carries the progress and cancellation callbacks; cancellation is checked
 * before each piece and once more after the contents are done. The copy then takes the source's
 * times and read bits and is closed. On any failure the partial destination is unlinked.
 */
#include "platform/folder/file_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/folder/safe_open.h"

namespace keepframe::platform::folder {
namespace {

// Large enough to keep system calls rare, small enough for a lively progress
// bar on big videos.
constexpr size_t kPiece = 8 << 20;

void report(const CopyProgress& progress, int64_t done, int64_t total) {
  // A total of 0 (an empty file) reports 1.0, so an empty copy shows as complete. Example: 4 MiB
  // done of 8 MiB reports 0.5.
  if (progress) progress(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
}

// What a copy reports and is stopped by.
struct CopyWatch {
  const CopyProgress& progress;
  const CopyCancelled& cancelled;

  bool stopped() const { return cancelled && cancelled(); }
};

// read/write, for file systems where copy_file_range is refused.
Result<int64_t> copyByReading(int in, int out, const std::string& source, const std::string& destination,
                              int64_t done, int64_t total, const CopyWatch& watch) {
  std::vector<char> buffer(1 << 20);
  while (true) {
    if (watch.stopped()) return Error{kCopyCancelled};
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    // An interrupted read is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("read", source, errno);
    if (n == 0) return done;
    // A write may take fewer bytes than asked, so the loop continues from the offset written until
    // all n bytes are out.
    for (ssize_t written = 0; written < n;) {
      ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return sysError("write", destination, errno);
      written += w;
    }
    done += n;
    report(watch.progress, done, total);
  }
}

Result<void> copyContents(int in, int out, const std::string& source, const std::string& destination,
                          int64_t total, const CopyWatch& watch) {
  // A reflink copies the whole file in one call, so progress jumps straight to complete.
  if (ioctl(out, FICLONE, in) == 0) {
    report(watch.progress, total, total);
    return {};
  }
  int64_t done = 0;
  while (true) {
    if (watch.stopped()) return Error{kCopyCancelled};
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, kPiece, 0);
    if (n < 0 && errno == EINTR) continue;
    // The fallback is taken only before the first piece, and only for errors meaning the call is
    // unsupported here. Any later error fails the copy.
    if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      auto copied = copyByReading(in, out, source, destination, done, total, watch);
      if (!copied) return copied.error();
      done = *copied;
      break;
    }
    if (n < 0) return sysError("copy", destination, errno);
    if (n == 0) break;
    done += n;
    report(watch.progress, done, total);
  }
  // An empty source moves no piece, so nothing has been reported yet; this reports completion.
  if (done == 0) report(watch.progress, 0, 0);
  return {};
}

// The original keeps its modification time and who may read it; the
// owner can always read and replace the copy.
Result<void> keepTimeAndReadBits(int out, const std::string& destination, const struct stat& source) {
  // The owner always gets read and write, and only the group and other read bits come from the
  // source. Example: a source of 0755 gives 0644, and 0600 stays 0600.
  if (::fchmod(out, static_cast<mode_t>(0600 | (source.st_mode & 0044))) != 0) {
    return sysError("chmod", destination, errno);
  }
  // futimens takes the access time first and the modification time second.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out, times) != 0) return sysError("set times of", destination, errno);
  return {};
}

}  // namespace

Result<void> copyFileWithProgress(const std::string& source, const std::string& destination,
                                  const CopyProgress& progress, const CopyCancelled& cancelled) {
  const CopyWatch watch{progress, cancelled};
  if (watch.stopped()) return Error{kCopyCancelled};
  auto in = openRegularFile(source);
  if (!in) return in.error();
  struct stat st {};
  if (fstat(in->fd(), &st) != 0) return sysError("stat", source, errno);

  // O_EXCL makes an existing destination fail with an open error instead of being overwritten.
  int outFd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (outFd < 0) return sysError("open", destination, errno);
  fs::File out(outFd, destination);
  auto copied = copyContents(in->fd(), out.fd(), source, destination, st.st_size, watch);
  // A copy given up while it finished is not wanted either.
  if (copied && watch.stopped()) copied = Error{kCopyCancelled};
  if (copied) copied = keepTimeAndReadBits(out.fd(), destination, st);
  // The file is closed only after a successful copy. When both steps fail, the copy's own error is
  // the one returned.
  auto closed = copied ? out.close() : Result<void>();
  if (!copied || !closed) {
    ::unlink(destination.c_str());
    return copied ? closed.error() : copied.error();
  }
  return {};
}

}  // namespace keepframe::platform::folder
