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
  if (::fstat(file->fd(), &st) == 0 && st.st_size > 0) out.needNewline_ = !endsInNewline(path, st.st_size);
  out.file_ = std::move(*file);
  return out;
}

Result<void> LineFile::append(std::string_view line) {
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
  return written;
}

Result<void> LineFile::sync() { return file_.sync(); }

void LineFile::close() { (void)file_.close(); }  // what matters was flushed by sync

}  // namespace keepframe::manifest
