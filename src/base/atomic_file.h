#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_system.h"
#include "base/fs.h"

// Replacing a file whole: a reader, a crash or a full disk sees the old file
// or the new one, never a mix.
namespace keepframe {

// A new file written under a temporary name in the directory of `path`,
// then flushed, renamed over `path` and the directory flushed. Until
// `commit` succeeds the final name is untouched, and the temporary file is
// removed when the object goes.
class AtomicFile {
 public:
  // The temporary file, empty, named after `tempPattern` (its last "*"
  // made unique), with the mode `perm` less the umask, as an ordinary new
  // file: what lands in a backup is readable by whoever may read it.
  // Every step goes through `fs`, which must outlive the object.
  static Result<AtomicFile> begin(FileSystem& fs, const std::string& path, const std::string& tempPattern,
                                  uint32_t perm);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  // Where the new content is written (by write, or by whoever is handed it).
  const std::string& tempPath() const { return temp_; }
  // The whole new content, through one descriptor that commit flushes.
  Result<void> write(std::string_view data);
  // Flushes the new file, gives it the final name and flushes the directory.
  Result<void> commit();

 private:
  AtomicFile(FileSystem& fs, std::string path, std::string temp, uint32_t perm)
      : fs_(&fs), path_(std::move(path)), temp_(std::move(temp)), perm_(perm) {}

  FileSystem* fs_;
  std::string path_;
  std::string temp_;  // empty once committed or moved from
  uint32_t perm_;
  std::optional<fs::File> file_;  // open once written
};

// The whole of `data` as the new content of `path`, through AtomicFile.
Result<void> writeFileAtomically(FileSystem& fs, const std::string& path, const std::string& tempPattern,
                                 std::string_view data, uint32_t perm);

}  // namespace keepframe
