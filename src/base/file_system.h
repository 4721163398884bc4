#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"

// The file system, handed to whatever touches a backup: the real one in the
// program, a double that records and fails calls in tests. A descriptor
// opened through one remembers it, so its writes, flushes and the names
// removed through it (dir_fd.h) reach the same file system.
namespace keepframe {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // stat(2), following symbolic links; lstat(2), not following them.
  virtual Result<fs::FileInfo> stat(const std::string& path) = 0;
  virtual Result<fs::FileInfo> lstat(const std::string& path) = 0;
  // The whole content of a file; see fs::readRegularFile for the bounded one.
  virtual Result<std::string> readFile(const std::string& path) = 0;
  virtual Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes) = 0;
  // All of `data` at the file's offset.
  virtual Result<void> write(const fs::File& file, std::string_view data) = 0;
  // fsync(2) of an open file or directory.
  virtual Result<void> sync(const fs::File& file) = 0;
  // rename(2): replaces an existing target.
  virtual Result<void> rename(const std::string& from, const std::string& to) = 0;
  // Removes a file or an empty directory.
  virtual Result<void> remove(const std::string& path) = 0;
  // unlinkat(2) of the file (not directory) `name` inside `dir`.
  virtual Result<void> unlinkAt(const fs::File& dir, const std::string& name) = 0;
  // See fs::mkdirTemp and fs::createTemp.
  virtual Result<std::string> mkdirTemp(const std::string& dir, const std::string& pattern) = 0;
  virtual Result<std::string> createTemp(const std::string& dir, const std::string& pattern) = 0;
  // Creates `path` and every missing parent with `perm`; fine if it exists.
  virtual Result<void> mkdirAll(const std::string& path, uint32_t perm) = 0;

  // open(2) with O_* flags and a permission for a created file; the
  // descriptor reaches this file system.
  Result<fs::File> open(const std::string& path, int flags, uint32_t perm);
  // Truncates (or creates with `perm`) and writes the whole file.
  Result<void> writeFile(const std::string& path, std::string_view data, uint32_t perm);
  // Flushes the directory itself, so that names just made, renamed or
  // removed in it survive a power loss.
  Result<void> syncDir(const std::string& path);

 protected:
  virtual Result<fs::File> openFile(const std::string& path, int flags, uint32_t perm) = 0;
};

// Whether the files `a` and `b` hold the same bytes, both opened through
// `fs`; false on any error. A link is not followed.
bool sameBytes(FileSystem& fs, const std::string& a, const std::string& b);

// The plain operating-system calls.
class RealFileSystem final : public FileSystem {
 public:
  Result<fs::FileInfo> stat(const std::string& path) override;
  Result<fs::FileInfo> lstat(const std::string& path) override;
  Result<std::string> readFile(const std::string& path) override;
  Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes) override;
  Result<void> write(const fs::File& file, std::string_view data) override;
  Result<void> sync(const fs::File& file) override;
  Result<void> rename(const std::string& from, const std::string& to) override;
  Result<void> remove(const std::string& path) override;
  Result<void> unlinkAt(const fs::File& dir, const std::string& name) override;
  Result<std::string> mkdirTemp(const std::string& dir, const std::string& pattern) override;
  Result<std::string> createTemp(const std::string& dir, const std::string& pattern) override;
  Result<void> mkdirAll(const std::string& path, uint32_t perm) override;

 protected:
  Result<fs::File> openFile(const std::string& path, int flags, uint32_t perm) override;
};

}  // namespace keepframe
