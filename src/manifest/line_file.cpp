#include "manifest/line_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keepframe::manifest {

namespace {

// Whether the non-empty file at `path` ends in "\n". When it cannot be told,
// the answer is no: a spare "\n" only makes a blank line, which readers skip.
bool endsInNewline(const std::string& path, off_t size) {
  auto reader = fs::openFile(path, O_RDONLY, 0);
  if (!reader) return false;
  char last = 0;
  ssize_t n;
  do {
    n = ::pread(reader->fd(), &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 && last == '\n';
}

}  // namespace

Result<LineFile> LineFile::open(FileSystem& fs, const std::string& path) {
  auto file = fs.open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!file) return file.error();
  LineFile out;
  struct stat st;
  if (::fstat(file->fd(), &st) != 0) return sysError("stat", path, errno);
  if (st.st_size > 0) out.needNewline_ = !endsInNewline(path, st.st_size);
  out.end_ = static_cast<uint64_t>(st.st_size);
  out.file_ = std::move(*file);
  return out;
}

Result<uint64_t> LineFile::end() {
  if (end_) return *end_;
  struct stat st;
  if (::fstat(file_.fd(), &st) != 0) return sysError("stat", file_.path(), errno);
  return static_cast<uint64_t>(st.st_size);
}

Result<uint64_t> LineFile::append(std::string_view line) {
  auto start = end();
  if (!start) return start.error();
  const uint64_t at = *start + (needNewline_ ? 1 : 0);
  Result<void> written;
  if (needNewline_) {
    std::string mended;
    mended.reserve(line.size() + 1);
    mended.push_back('\n');
    mended.append(line);
    written = file_.write(mended);
  } else {
    written = file_.write(line);
  }
  // A failed write may have left part of the line behind.
  needNewline_ = !written.ok();
  if (!written) {
    end_.reset();
    return written.error();
  }
  end_ = at + line.size();
  return at;
}

Result<void> LineFile::sync() { return file_.sync(); }

void LineFile::close() { (void)file_.close(); }  // what matters was flushed by sync

}  // namespace keepframe::manifest
