#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_system.h"
#include "base/fs.h"

namespace keepframe::manifest {

// A JSON-lines file opened for appending whole lines. After a crash such a
// file can end in a torn line without its "\n"; appending straight after it
// would glue the next record onto the torn one and lose both, so the first
// append then starts a new line. The same holds after a failed write.
class LineFile {
 public:
  // Opens `path` through `fs` write-only for appending, creating it with
  // 0644; its writes and flushes go through `fs`.
  static Result<LineFile> open(FileSystem& fs, const std::string& path);

  bool isOpen() const { return file_.fd() >= 0; }
  // Writes `line` (which ends in "\n") with one write call; returns the
  // offset in the file where the line begins.
  Result<uint64_t> append(std::string_view line);
  // Flushes the file to stable storage.
  Result<void> sync();
  // Closes the file; errors are of no use to anyone at this point.
  void close();

 private:
  // The file's size as this writer left it; unknown after a failed write.
  Result<uint64_t> end();

  fs::File file_;
  bool needNewline_ = false;
  std::optional<uint64_t> end_;
};

}  // namespace keepframe::manifest
