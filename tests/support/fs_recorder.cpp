/*
 * Records file-system effects below a root by replacing the seams of base/fs.h with lambdas that
 * capture this object. Each lambda logs an event, then performs the plain fs operation. The
 * destructor resets the seams, so the recorder must not outlive the test that uses it. The shared
 * event list and temp-name map are guarded by one mutex.
 */
#include "support/fs_recorder.h"

#include <fcntl.h>

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe::testing {

FileSystemRecorder::FileSystemRecorder(std::string root) : root_(std::move(root)) {
  // Each made temp file is remembered with its pattern-based name, so later open, fsync and rename
  // events on it show the pattern instead of the random name.
  fs::createTempFunc = [this](const std::string& dir, const std::string& pattern) -> Result<std::string> {
    auto made = fs::createTemp(dir, pattern);
    const std::string inside = name(dir);
    if (made && !inside.empty()) {
      std::string temp = inside == "." ? pattern : paths::join({inside, pattern});
      {
        std::lock_guard lock(mutex_);
        temps_[*made] = temp;
      }
      add("create " + temp);
    }
    return made;
  };
  fs::openFileFunc = [this](const std::string& path, int flags, uint32_t perm) -> Result<fs::File> {
    if ((flags & O_ACCMODE) != O_RDONLY && !name(path).empty()) {
      add("open " + name(path) + ((flags & O_APPEND) != 0 ? " to append" : ""));
    }
    return fs::openFile(path, flags, perm);
  };
  // A directory is flushed without its contents being read. For a file, the event shows its bytes
  // as they are flushed, or "<unreadable>".
  fs::syncFunc = [this](const fs::File& file) -> Result<void> {
    const std::string shown = name(file.path());
    if (!shown.empty()) {
      auto info = fs::statFile(file.path());
      if (info && info->isDir) {
        add("fsync directory " + shown);
      } else {
        auto bytes = fs::readFile(file.path());
        add("fsync " + shown + ": " + (bytes ? *bytes : "<unreadable>"));
      }
    }
    return fs::syncFile(file);
  };
  // The source is read before the rename, because afterwards it is gone.
  fs::renameFunc = [this](const std::string& from, const std::string& to) -> Result<void> {
    if (!name(from).empty()) {
      auto bytes = fs::readFile(from);
      add("rename " + name(from) + " " + name(to) + ": " + (bytes ? *bytes : "<unreadable>"));
    }
    return fs::renameFile(from, to);
  };
}

FileSystemRecorder::~FileSystemRecorder() { fs::resetFuncs(); }

std::vector<std::string> FileSystemRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::string FileSystemRecorder::name(const std::string& path) const {
  {
    std::lock_guard lock(mutex_);
    if (auto temp = temps_.find(path); temp != temps_.end()) return temp->second;
  }
  auto rel = paths::rel(root_, path);
  if (!rel || rel->starts_with("..")) return "";
  return *rel;
}

void FileSystemRecorder::add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

}  // namespace keepframe::testing
