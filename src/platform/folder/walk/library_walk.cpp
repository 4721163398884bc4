#include "platform/folder/walk/library_walk.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/backup_names.h"
#include "base/paths.h"
#include "platform/folder/walk/identifiers.h"

namespace keepframe::platform::folder {
namespace {

// Far deeper than any photo library; only guards against pathological trees.
constexpr int kMaxDepth = 128;

// A keepframe backup's manifest, in either format.
bool isManifestName(std::string_view name) { return name == kJsonlManifestName || name == kDatabaseManifestName; }

// The marker every export run writes into the backup it makes. A manifest
// or a .keepframe directory alone proves nothing: a maintenance command
// given an album by mistake, or another program, can leave either there,
// and the album would vanish from every later backup.
bool holdsBackupMarker(const DirectoryCalls& calls, int dirFd) {
  struct stat st {};
  if (calls.statEntry(dirFd, kOwnDirName, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return calls.statEntry(dirFd, kBackupMarkerPath, &st) == 0 && S_ISREG(st.st_mode);
}

std::string foldedStem(std::string_view name) {
  std::string stem(stemOf(name));
  for (auto& c : stem) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return stem;
}

// A media file named by its directory, to be stat'ed.
struct Candidate {
  std::string name;
  MediaKind kind;
};

// Marks `dir` unreadable for the system error `err`; the first error stays.
void markUnreadable(LibraryDir& dir, int err) {
  if (dir.readError) return;
  dir.readError = "cannot read directory " + (dir.relativePath.empty() ? std::string(".") : dir.relativePath) +
                  ": " + errnoText(err);
}

// Stats each directory's media files and groups them into assets on a few
// threads, while the walk reads on into the next directories: with the
// metadata cached, that is most of what listing an unchanged library costs.
// At most a few directories wait at once, each holding one descriptor.
class DirectoryReaders {
 public:
  explicit DirectoryReaders(const DirectoryCalls& calls) : calls_(calls) {
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }

  ~DirectoryReaders() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Fills `dir.assets` from `files`, which lie in the directory open at `fd`
  // (closed afterwards). `dir` must stay where it is until the readers are
  // destroyed.
  void read(int fd, std::vector<Candidate> files, LibraryDir& dir) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.size() < kMaxWaiting; });
    jobs_.push_back(Job{fd, std::move(files), &dir});
    changed_.notify_all();
  }

  // Fills `dir.assets` from `files`, which lie in the directory open at `fd`;
  // a file that is there but cannot be inspected makes `dir` unreadable.
  static void readNow(const DirectoryCalls& calls, int fd, std::vector<Candidate> files, LibraryDir& dir) {
    std::vector<FileEntry> entries;
    entries.reserve(files.size());
    for (Candidate& file : files) {
      struct stat st {};
      if (calls.statEntry(fd, file.name.c_str(), &st) != 0) {
        if (errno != ENOENT) markUnreadable(dir, errno);
        continue;  // vanished, or unknown
      }
      if (!S_ISREG(st.st_mode)) continue;
      entries.push_back(FileEntry{std::move(file.name), static_cast<int64_t>(st.st_size),
                                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                  file.kind});
    }
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    dir.assets = groupAssets(std::move(entries), dir.relativePath);
  }

 private:
  static constexpr size_t kMaxThreads = 4;
  static constexpr size_t kMaxWaiting = 8;

  struct Job {
    int fd;
    std::vector<Candidate> files;
    LibraryDir* dir;
  };

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // closing, and nothing left
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      changed_.notify_all();
      lock.unlock();
      readNow(calls_, job.fd, std::move(job.files), *job.dir);
      ::close(job.fd);
      lock.lock();
    }
  }

  const DirectoryCalls& calls_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// Whether the directory open at `fd` is `wanted`.
bool isDirectory(int fd, const std::optional<DirectoryIdentity>& wanted) {
  if (!wanted) return false;
  struct stat st {};
  return fstat(fd, &st) == 0 && DirectoryIdentity{st.st_dev, st.st_ino} == *wanted;
}

struct Walker {
  std::string root;
  const WalkWarning& warn;
  const DirectoryCalls& calls;
  DirectoryReaders& readers;
  const WalkLeaveOut& leaveOut;

  // Reads the directory open at `fd` (which it closes) into `dir`; its
  // assets arrive through the readers. What cannot be read marks the
  // directory (before its files go to the readers, who may mark it too).
  void walk(int fd, LibraryDir& dir, int depth) {
    if (isDirectory(fd, leaveOut.destination)) {
      ::close(fd);
      return;
    }
    DIR* stream = fdopendir(fd);
    if (!stream) {
      int err = errno;
      ::close(fd);
      markUnreadable(dir, err);
      return;
    }
    std::vector<Candidate> files;
    std::vector<std::string> subdirs;
    int readErr = 0;
    bool manifest = false;
    bool lockDir = false;
    while (true) {
      errno = 0;  // readdir tells its error by errno alone
      dirent* entry = readdir(stream);
      if (!entry) {
        readErr = errno;
        break;
      }
      std::string_view name = entry->d_name;
      manifest = manifest || isManifestName(name);
      lockDir = lockDir || name == kOwnDirName;
      if (name.empty() || name[0] == '.') continue;
      if (entry->d_type == DT_DIR) {
        subdirs.emplace_back(name);
        continue;
      }
      if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG) continue;  // links, devices, pipes
      MediaKind kind = mediaKindForName(name);
      if (entry->d_type == DT_UNKNOWN) {
        // No type from the file system: only a stat tells a directory.
        struct stat st {};
        if (calls.statEntry(dirfd(stream), entry->d_name, &st) != 0) {
          if (errno != ENOENT) markUnreadable(dir, errno);
          continue;
        }
        if (S_ISDIR(st.st_mode)) {
          subdirs.emplace_back(name);
          continue;
        }
      }
      if (kind != MediaKind::None) files.push_back(Candidate{std::string(name), kind});
    }
    if (readErr != 0) markUnreadable(dir, readErr);
    if (manifest && lockDir && holdsBackupMarker(calls, dirfd(stream))) {
      // A backup kept inside the library is not part of it: walked, every
      // run would back up the previous run's files.
      closedir(stream);
      dir.readError.reset();
      const std::string path = dir.relativePath.empty() ? root : paths::join({root, dir.relativePath});
      warn("keepframe: backup directory inside the library skipped: " + path);
      if (leaveOut.backupSkipped) leaveOut.backupSkipped(path);
      return;
    }

    if (!files.empty()) {
      int filesFd = fcntl(dirfd(stream), F_DUPFD_CLOEXEC, 0);
      if (filesFd >= 0) {
        readers.read(filesFd, std::move(files), dir);
      } else {
        DirectoryReaders::readNow(calls, dirfd(stream), std::move(files), dir);  // out of descriptors: read it here
      }
    }

    std::sort(subdirs.begin(), subdirs.end());
    // Sized once: the readers fill these in place while the walk goes on.
    dir.children.resize(subdirs.size());
    for (size_t i = 0; i < subdirs.size(); ++i) {
      LibraryDir& child = dir.children[i];
      child.relativePath = joinRelative(dir.relativePath, subdirs[i]);
      child.name = subdirs[i];
      if (depth + 1 > kMaxDepth) {
        warn("keepframe: directory nesting too deep, skipped: " + paths::join({root, child.relativePath}));
        continue;
      }
      int childFd = calls.openSubdirectory(dirfd(stream), subdirs[i].c_str());
      if (childFd < 0) {
        // Gone, or no longer a directory (a link is never followed): nothing
        // to read. Anything else keeps its photos from the walk.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) markUnreadable(child, errno);
        continue;
      }
      walk(childFd, child, depth + 1);
    }
    closedir(stream);
  }
};

// Leaves out the directories without media anywhere below.
void prune(LibraryDir& dir) {
  for (LibraryDir& child : dir.children) prune(child);
  std::erase_if(dir.children, [](const LibraryDir& child) { return !formsAlbum(child) && child.children.empty(); });
}

}  // namespace

bool formsAlbum(const LibraryDir& dir) { return !dir.assets.empty() || dir.readError.has_value(); }

int DirectoryCalls::openSubdirectoryAt(int parentFd, const char* name) {
  return openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int DirectoryCalls::statEntryAt(int dirFd, const char* name, struct stat* st) {
  return fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW);
}

std::string joinRelative(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir).append("/").append(name);
  return out;
}

namespace {

// The assets of the files that share one stem (`members`, in name order),
// so that the first of each kind wins.
void groupStem(const std::vector<size_t>& members, const std::vector<FileEntry>& files, std::vector<bool>& used,
               std::vector<AssetFiles>& assets) {
  auto firstUnused = [&](auto predicate) -> std::optional<size_t> {
    for (size_t i : members) {
      if (!used[i] && predicate(files[i])) return i;
    }
    return std::nullopt;
  };
  auto isKind = [](MediaKind kind) { return [kind](const FileEntry& f) { return f.kind == kind; }; };
  auto take = [&](std::optional<size_t> index) -> Companion {
    if (!index) return nullptr;
    used[*index] = true;
    return std::make_unique<FileEntry>(files[*index]);
  };
  // The group's first asset (its still when it has one) takes the edit file
  // and the sidecar.
  bool first = true;
  auto newAsset = [&](size_t index) {
    AssetFiles asset;
    used[index] = true;
    asset.main = files[index];
    if (first) {
      asset.adjustment = take(firstUnused(isKind(MediaKind::Adjustment)));
      asset.sidecar = take(firstUnused(isKind(MediaKind::Sidecar)));
    }
    first = false;
    return asset;
  };

  std::optional<size_t> still = firstUnused([](const FileEntry& f) { return takesRawCompanion(f.name); });
  if (!still) still = firstUnused(isKind(MediaKind::Image));
  if (!still) still = firstUnused(isKind(MediaKind::Raw));
  if (still) {
    AssetFiles asset = newAsset(*still);
    asset.pairedVideo = take(firstUnused(isKind(MediaKind::Video)));
    if (takesRawCompanion(asset.main.name)) asset.alternatePhoto = take(firstUnused(isKind(MediaKind::Raw)));
    assets.push_back(std::move(asset));
  }
  for (size_t i : members) {
    if (!used[i] && isMedia(files[i].kind)) assets.push_back(newAsset(i));
  }
}

}  // namespace

std::vector<AssetFiles> groupAssets(std::vector<FileEntry> files, std::string_view relativeDir) {
  // Each file's folded stem with its position; sorted, files of one stem
  // lie together, in name order.
  std::vector<std::pair<std::string, size_t>> stems;
  stems.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) stems.emplace_back(foldedStem(files[i].name), i);
  std::sort(stems.begin(), stems.end());

  std::vector<bool> used(files.size(), false);
  std::vector<AssetFiles> assets;
  assets.reserve(files.size());
  std::vector<size_t> members;
  for (size_t start = 0, end = 0; start < stems.size(); start = end) {
    members.clear();
    for (end = start; end < stems.size() && stems[end].first == stems[start].first; ++end) {
      members.push_back(stems[end].second);
    }
    groupStem(members, files, used, assets);
  }
  for (auto& asset : assets) asset.identifier = assetIdentifier(joinRelative(relativeDir, asset.main.name));
  auto byMainName = [](const AssetFiles& a, const AssetFiles& b) { return a.main.name < b.main.name; };
  // Usually in order already: stems sort as their names do.
  if (!std::is_sorted(assets.begin(), assets.end(), byMainName)) std::sort(assets.begin(), assets.end(), byMainName);
  return assets;
}

std::optional<DirectoryIdentity> directoryIdentity(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return DirectoryIdentity{st.st_dev, st.st_ino};
}

Result<LibraryDir> walkLibrary(const std::string& root, const WalkWarning& warn, const DirectoryCalls& calls,
                               const WalkLeaveOut& leaveOut) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysError("open", root, errno);
  LibraryDir top;
  top.name = paths::base(paths::clean(root));
  {
    DirectoryReaders readers(calls);
    Walker walker{root, warn, calls, readers, leaveOut};
    walker.walk(fd, top, 0);
  }  // every directory read
  prune(top);
  return top;
}

}  // namespace keepframe::platform::folder
