#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace keepframe::testing {

// The kinds of call a FaultyFileSystem tells apart.
enum class FsCall {
  Stat,       // stat and lstat
  OpenRead,   // open read-only
  OpenWrite,  // open for writing (create, truncate, append)
  Read,       // readFile, readRegularFile
  Write,      // a write on a descriptor opened through it
  Sync,       // fsync of a file or a directory
  Rename,     // matched by its source or its target
  Remove,     // remove, and unlinkAt inside a directory
  MkdirTemp,
  CreateTemp,  // matched by the pattern's path
  Mkdir,       // mkdirAll
};

// The real file system with faults put in and every effect below `root`
// recorded, in order, each path relative to `root`; a temporary file is
// named by the pattern it was made from ("failures.jsonl-*"):
//   "create <temp>"                a temporary file made
//   "open <file>"                  opened for writing ("... to append" with O_APPEND)
//   "fsync <file>: <bytes>"        flushed, holding those bytes at that moment
//   "fsync directory <dir>"        a directory flushed ("." for the root)
//   "rename <from> <to>: <bytes>"  renamed, `from` holding those bytes
// Reads and removals are not recorded.
//
// A fault makes a call fail, as the OS would, with an errno: the nth call of
// a kind, or every call of a kind on a path matching a pattern (a pattern
// without "/" is matched against the file's name, one with "/" against the
// whole path; globMatch rules). A failed call changes nothing.
class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(std::string root = "");

  // The nth call of `kind` from now on (the first is 1) fails with `err`.
  void failNth(FsCall kind, int nth, int err);
  // Every call of `kind` on a path matching `pattern` fails with `err`.
  void failPath(FsCall kind, std::string pattern, int err);
  // Runs `action` with the path before each call of `kind`, for a test that
  // changes the world at that moment (a stop requested, a link planted).
  void before(FsCall kind, std::function<void(const std::string& path)> action);

  std::vector<std::string> events() const;
  // The calls of `kind` made so far, failed ones included.
  int calls(FsCall kind) const;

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

 private:
  struct Fault {
    FsCall kind;
    int nth = 0;          // 0: by pattern
    std::string pattern;  // when nth is 0
    int err = 0;
  };

  // Counts the call, runs what is to run before it and answers the errno it
  // is to fail with, 0 when it goes ahead. A rename is looked up by both names.
  int enter(FsCall kind, const std::string& path, const std::string& other = "");
  // `path` as the events name it, or "" when it lies outside the root.
  std::string name(const std::string& path) const;
  void add(std::string event);

  RealFileSystem real_;
  std::string root_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::multimap<FsCall, std::function<void(const std::string&)>> actions_;
  std::map<FsCall, int> calls_;
  std::map<std::string, std::string> temps_;  // path -> pattern
  std::vector<std::string> events_;
};

// One real file system for tests that need no faults; it outlives
// whatever holds on to it.
FileSystem& realFs();

}  // namespace keepframe::testing
