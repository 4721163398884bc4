/*
 * Wraps a real file system for tests: every call is first counted and checked against registered
 * faults, may run test actions, and either fails with an errno or goes on to the real call. Calls
 * that change files below the root also append a readable event, with the file's bytes at that
 * moment. enter holds the shared bookkeeping: counts, faults and actions. name turns a path into
 * its event name, using the temp-to-pattern map that createTemp fills. All state sits behind one
 * mutex, and no action runs while it is held.
 */
#include "support/faulty_file_system.h"

#include <fcntl.h>

#include "base/glob.h"
#include "base/paths.h"

namespace keepframe::testing {

namespace {

// An empty path never matches. This matters for the empty `other` that most calls pass to enter.
bool matches(const std::string& pattern, const std::string& path) {
  // A pattern with no slash is compared with the base name, so "*.tmp" matches "/x/y/a.tmp". A
  // pattern with a slash must match the whole path.
  if (path.empty()) return false;
  return globMatch(pattern, pattern.find('/') == std::string::npos ? paths::base(path) : path);
}

}  // namespace

FaultyFileSystem::FaultyFileSystem(std::string root) : root_(std::move(root)) {}

// nth counts from the calls already made. With 3 Write calls so far, failNth(Write, 2, EIO) stores
// 5, so the fifth Write overall fails, and only that one.
void FaultyFileSystem::failNth(FsCall kind, int nth, int err) {
  std::lock_guard lock(mutex_);
  faults_.push_back({kind, calls_[kind] + nth, "", err});
}

// Stored with nth 0, which tells enter to match this fault by pattern instead of by count.
void FaultyFileSystem::failPath(FsCall kind, std::string pattern, int err) {
  std::lock_guard lock(mutex_);
  faults_.push_back({kind, 0, std::move(pattern), err});
}

// Actions are kept in a multimap, so several can be registered for one kind. They run in the order
// they were added.
void FaultyFileSystem::before(FsCall kind, std::function<void(const std::string&)> action) {
  std::lock_guard lock(mutex_);
  actions_.emplace(kind, std::move(action));
}

std::vector<std::string> FaultyFileSystem::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int FaultyFileSystem::calls(FsCall kind) const {
  std::lock_guard lock(mutex_);
  auto found = calls_.find(kind);
  return found == calls_.end() ? 0 : found->second;
}

// The call is counted before faults are looked up, so failed calls count too. The first matching
// fault in registration order decides the errno. Actions are copied under the lock and run for
// every call, failing ones included. They get only `path`, never `other`.
int FaultyFileSystem::enter(FsCall kind, const std::string& path, const std::string& other) {
  std::vector<std::function<void(const std::string&)>> toRun;
  int err = 0;
  {
    std::lock_guard lock(mutex_);
    const int count = ++calls_[kind];
    for (const Fault& fault : faults_) {
      if (fault.kind != kind) continue;
      // A counted fault hits one exact call. A pattern fault hits every call whose path or second
      // path matches.
      const bool hit =
          fault.nth > 0 ? fault.nth == count : matches(fault.pattern, path) || matches(fault.pattern, other);
      if (hit) {
        err = fault.err;
        break;
      }
    }
    auto [first, last] = actions_.equal_range(kind);
    for (auto it = first; it != last; ++it) toRun.push_back(it->second);
  }
  // Outside the lock: an action may call back into this file system.
  for (const auto& action : toRun) action(path);
  return err;
}

// A temporary file is named by its pattern before the root is considered. With no root, nothing is
// named, so nothing is recorded.
std::string FaultyFileSystem::name(const std::string& path) const {
  {
    std::lock_guard lock(mutex_);
    if (auto temp = temps_.find(path); temp != temps_.end()) return temp->second;
  }
  if (root_.empty()) return "";
  auto rel = paths::rel(root_, path);
  // A relative path starting with ".." lies outside the root.
  if (!rel || rel->starts_with("..")) return "";
  return *rel;
}

void FaultyFileSystem::add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

Result<fs::FileInfo> FaultyFileSystem::stat(const std::string& path) {
  if (int err = enter(FsCall::Stat, path)) return sysError("stat", path, err);
  return real_.stat(path);
}

Result<fs::FileInfo> FaultyFileSystem::lstat(const std::string& path) {
  if (int err = enter(FsCall::Stat, path)) return sysError("lstat", path, err);
  return real_.lstat(path);
}

Result<std::string> FaultyFileSystem::readFile(const std::string& path) {
  if (int err = enter(FsCall::Read, path)) return sysError("read", path, err);
  return real_.readFile(path);
}

Result<std::string> FaultyFileSystem::readRegularFile(const std::string& path, int64_t maxBytes) {
  if (int err = enter(FsCall::Read, path)) return sysError("read", path, err);
  return real_.readRegularFile(path, maxBytes);
}

Result<fs::File> FaultyFileSystem::openFile(const std::string& path, int flags, uint32_t perm) {
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (int err = enter(writing ? FsCall::OpenWrite : FsCall::OpenRead, path)) return sysError("open", path, err);
  // Only write-mode opens inside the root are recorded. A read-only open is counted and can fail,
  // but leaves no event.
  if (writing && !name(path).empty()) add("open " + name(path) + ((flags & O_APPEND) != 0 ? " to append" : ""));
  return fs::openFile(path, flags, perm);
}

Result<void> FaultyFileSystem::write(const fs::File& file, std::string_view data) {
  if (int err = enter(FsCall::Write, file.path())) return sysError("write", file.path(), err);
  return real_.write(file, data);
}

Result<void> FaultyFileSystem::sync(const fs::File& file) {
  if (int err = enter(FsCall::Sync, file.path())) return sysError("sync", file.path(), err);
  // The file is read back at fsync time, so the event shows the bytes that were flushed.
  if (const std::string shown = name(file.path()); !shown.empty()) {
    auto info = fs::statFile(file.path());
    if (info && info->isDir) {
      add("fsync directory " + shown);
    } else {
      auto bytes = fs::readFile(file.path());
      add("fsync " + shown + ": " + (bytes ? *bytes : "<unreadable>"));
    }
  }
  return real_.sync(file);
}

Result<void> FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (int err = enter(FsCall::Rename, from, to)) {
    return Error{"rename " + from + " " + to + ": " + errnoText(err), err};
  }
  // The source is read before the real rename, while it still holds the bytes being moved into
  // place.
  if (!name(from).empty()) {
    auto bytes = fs::readFile(from);
    add("rename " + name(from) + " " + name(to) + ": " + (bytes ? *bytes : "<unreadable>"));
  }
  return real_.rename(from, to);
}

Result<void> FaultyFileSystem::remove(const std::string& path) {
  if (int err = enter(FsCall::Remove, path)) return sysError("remove", path, err);
  return real_.remove(path);
}

Result<void> FaultyFileSystem::unlinkAt(const fs::File& dir, const std::string& name) {
  // The joined path lets a pattern match either the entry's name or its full path.
  const std::string path = dir.path() + "/" + name;
  if (int err = enter(FsCall::Remove, path)) return sysError("remove", path, err);
  return real_.unlinkAt(dir, name);
}

Result<std::string> FaultyFileSystem::mkdirTemp(const std::string& dir, const std::string& pattern) {
  // Faults match the directory joined with the pattern, not the generated name, which is unknown
  // until the call succeeds.
  const std::string shown = paths::join({dir, pattern});
  if (int err = enter(FsCall::MkdirTemp, shown)) return sysError("mkdirtemp", shown, err);
  return real_.mkdirTemp(dir, pattern);
}

Result<std::string> FaultyFileSystem::createTemp(const std::string& dir, const std::string& pattern) {
  const std::string shown = paths::join({dir, pattern});
  if (int err = enter(FsCall::CreateTemp, shown)) return sysError("open", shown, err);
  auto made = real_.createTemp(dir, pattern);
  const std::string inside = name(dir);
  if (made && !inside.empty()) {
    // "." means the directory is the root itself, so the event carries just the pattern.
    std::string temp = inside == "." ? pattern : paths::join({inside, pattern});
    {
      std::lock_guard lock(mutex_);
      temps_[*made] = temp;
    }
    add("create " + temp);
  }
  return made;
}

Result<void> FaultyFileSystem::mkdirAll(const std::string& path, uint32_t perm) {
  if (int err = enter(FsCall::Mkdir, path)) return sysError("mkdir", path, err);
  return real_.mkdirAll(path, perm);
}

FileSystem& realFs() {
  static RealFileSystem fs;
  return fs;
}

}  // namespace keepframe::testing
