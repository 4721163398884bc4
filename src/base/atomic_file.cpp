/*
 * Replaces a file whole: begin creates an empty temporary file beside `path` through the
 * FileSystem and gives it its mode, write fills it through one descriptor that it keeps, and
 * commit syncs and closes that descriptor, renames the temporary over `path` and syncs the
 * directory. Calls go begin, then write (or an outside writer using tempPath), then commit. While
 * temp_ is non-empty the destructor removes the temporary, so a failure before the rename leaves
 * `path` as it was.
 */
#include "base/atomic_file.h"

#include <fcntl.h>

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe {

Result<AtomicFile> AtomicFile::begin(FileSystem& fs, const std::string& path, const std::string& tempPattern,
                                     uint32_t perm) {
  auto temp = fs.createTemp(paths::dir(path), tempPattern);
  if (!temp) return temp.error();
  // Built before the chmod, so that if the chmod fails, returning drops `file` and its destructor
  // removes the new temporary.
  AtomicFile file(fs, path, *temp, perm);
  if (auto shared = fs::chmodAsCreated(*temp, perm); !shared) return shared.error();
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fs_(other.fs_),
      path_(std::move(other.path_)),
      temp_(std::exchange(other.temp_, {})),
      perm_(other.perm_),
      file_(std::move(other.file_)) {}

AtomicFile::~AtomicFile() {
  if (!temp_.empty()) (void)fs_->remove(temp_);  // best effort: the final file is unharmed
}

Result<void> AtomicFile::write(std::string_view data) {
  // No O_CREAT, because begin already made the file. O_TRUNC makes a second write replace the
  // content rather than add to it.
  auto file = fs_->open(temp_, O_WRONLY | O_TRUNC, perm_);
  if (!file) return file.error();
  if (auto written = file->write(data); !written) return written;
  // file_ is set only after the whole write succeeds, so a failed write leaves it as it was.
  file_ = std::move(*file);
  return {};
}

Result<void> AtomicFile::commit() {
  // With no descriptor of its own, commit opens the file read-only just to have something to sync.
  if (!file_) {
    // Written by someone else through its path.
    auto file = fs_->open(temp_, O_RDONLY, 0);
    if (!file) return file.error();
    file_ = std::move(*file);
  }
  if (auto synced = file_->sync(); !synced) return synced;
  if (auto closed = file_->close(); !closed) return closed;
  if (auto renamed = fs_->rename(temp_, path_); !renamed) return renamed;
  // Cleared as soon as the rename succeeds: the temporary name is gone, and the destructor must
  // not remove whatever later takes it, even if the directory sync below fails.
  temp_.clear();
  return fs_->syncDir(paths::dir(path_));
}

Result<void> writeFileAtomically(FileSystem& fs, const std::string& path, const std::string& tempPattern,
                                 std::string_view data, uint32_t perm) {
  auto file = AtomicFile::begin(fs, path, tempPattern, perm);
  if (!file) return file.error();
  if (auto written = file->write(data); !written) return written;
  return file->commit();
}

}  // namespace keepframe
