#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace keepframe::testing {

// Records, in order, what goes through the file-system seams of base/fs.h
// below `root`, each path relative to it; a temporary file is named by the
// pattern it was made from ("failures.jsonl-*"):
//   "create <temp>"              a temporary file made
//   "open <file>"                opened for writing ("... to append" with O_APPEND)
//   "fsync <file>: <bytes>"      flushed, holding those bytes at that moment
//   "fsync directory <dir>"      a directory flushed ("." for the root)
//   "rename <from> <to>: <bytes>"  renamed, `from` holding those bytes
// Reads are not recorded. Installed for its lifetime; every seam is put
// back to its default when it goes away.
class FileSystemRecorder {
 public:
  explicit FileSystemRecorder(std::string root);
  ~FileSystemRecorder();
  FileSystemRecorder(const FileSystemRecorder&) = delete;
  FileSystemRecorder& operator=(const FileSystemRecorder&) = delete;

  std::vector<std::string> events() const;

 private:
  // `path` as the events name it, or "" when it lies outside the root.
  std::string name(const std::string& path) const;
  void add(std::string event);

  std::string root_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> temps_;  // path -> pattern
  std::vector<std::string> events_;
};

}  // namespace keepframe::testing
