/*
 * Builds the tree of media directories below a library root and groups each directory's files into
 * assets. walkLibrary opens the root, and Walker::walk recurses through subdirectories by file
 * descriptor. In each directory it collects regular media files with their size and modification
 * time and sorts them. groupAssets then joins files of one case-folded stem into assets and gives
 * each one an identifier from its relative path. Subdirectories that end up with no assets and no
 * children are dropped. Unreadable subdirectories are reported through the warning callback, not
 * as errors.
 */
#include "platform/folder/library_walk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"
#include "platform/folder/identifiers.h"

namespace keepframe::platform::folder {
namespace {

// Far deeper than any photo library; only guards against pathological trees.
constexpr int kMaxDepth = 128;

// Only ASCII letters are folded, so "IMG_1" and "img_1" share a stem but non-ASCII case variants
// do not.
std::string foldedStem(std::string_view name) {
  std::string stem(stemOf(name));
  for (auto& c : stem) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return stem;
}

struct Walker {
  std::string root;
  const WalkWarning& warn;

  // Reads the directory open at `fd` (which it closes) into `dir`.
  void walk(int fd, LibraryDir& dir, int depth) {
    // On success the DIR stream owns fd and closedir at the end closes it; on failure fd is closed
    // here.
    DIR* stream = fdopendir(fd);
    if (!stream) {
      int err = errno;
      ::close(fd);
      warn(sysError("open", paths::join({root, dir.relativePath}), err).message);
      return;
    }
    std::vector<FileEntry> files;
    std::vector<std::string> subdirs;
    // errno is cleared so that a null from readdir can be told apart: end of directory or a read
    // error.
    errno = 0;
    while (dirent* entry = readdir(stream)) {
      std::string_view name = entry->d_name;
      // Hidden entries, including "." and "..", are skipped.
      if (name.empty() || name[0] == '.') continue;
      if (entry->d_type == DT_DIR) {
        subdirs.emplace_back(name);
        continue;
      }
      // Symbolic links are skipped here, and children are opened with O_NOFOLLOW, so the walk
      // never follows a link.
      if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG) continue;  // links, devices, pipes
      MediaKind kind = mediaKindForName(name);
      bool unknownType = entry->d_type == DT_UNKNOWN;
      // Entries of unknown type still go to fstatat, since they may be directories even without a
      // media name.
      if (kind == MediaKind::None && !unknownType) continue;
      struct stat st {};
      if (fstatat(dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
      if (S_ISDIR(st.st_mode)) {
        subdirs.emplace_back(name);
      } else if (S_ISREG(st.st_mode) && kind != MediaKind::None) {
        // Modification time is kept in nanoseconds since the epoch: seconds times 1e9 plus the
        // nanosecond part.
        files.push_back(FileEntry{std::string(name), static_cast<int64_t>(st.st_size),
                                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                  kind});
      }
    }
    int readErr = errno;
    if (readErr != 0) warn(sysError("readdir", paths::join({root, dir.relativePath}), readErr).message);

    // groupAssets relies on name order so that the first file of each kind within a stem wins.
    std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    std::sort(subdirs.begin(), subdirs.end());
    dir.assets = groupAssets(std::move(files), dir.relativePath);

    for (const auto& name : subdirs) {
      LibraryDir child;
      child.relativePath = joinRelative(dir.relativePath, name);
      child.name = name;
      // A child one level past kMaxDepth is skipped with a warning instead of being opened.
      if (depth + 1 > kMaxDepth) {
        warn("keepframe: directory nesting too deep, skipped: " + paths::join({root, child.relativePath}));
        continue;
      }
      // Opening relative to the parent's descriptor keeps the walk inside the directory already
      // opened, whatever the path text.
      int childFd = openat(dirfd(stream), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0) {
        warn(sysError("open", paths::join({root, child.relativePath}), errno).message);
        continue;
      }
      walk(childFd, child, depth + 1);
      // Only directories holding something are kept, so empty branches never appear as albums or
      // folders.
      if (!child.assets.empty() || !child.children.empty()) dir.children.push_back(std::move(child));
    }
    closedir(stream);
  }
};

}  // namespace

std::string joinRelative(std::string_view dir, std::string_view name) {
  // The root's relative path is empty, so "" plus "x" gives "x", and "a" plus "b" gives "a/b".
  if (dir.empty()) return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir).append("/").append(name);
  return out;
}

std::vector<AssetFiles> groupAssets(std::vector<FileEntry> files, std::string_view relativeDir) {
  // Files of one stem, in name order, so the first of each kind wins.
  std::map<std::string, std::vector<size_t>> stems;
  // The map orders stems, and each stem's indices follow the sorted file order.
  for (size_t i = 0; i < files.size(); ++i) stems[foldedStem(files[i].name)].push_back(i);

  std::vector<bool> used(files.size(), false);
  std::vector<AssetFiles> assets;
  for (const auto& [stem, members] : stems) {
    auto firstUnused = [&](auto predicate) -> std::optional<size_t> {
      for (size_t i : members) {
        if (!used[i] && predicate(files[i])) return i;
      }
      return std::nullopt;
    };
    auto isKind = [](MediaKind kind) { return [kind](const FileEntry& f) { return f.kind == kind; }; };
    auto take = [&](std::optional<size_t> index) -> std::optional<FileEntry> {
      if (!index) return std::nullopt;
      used[*index] = true;
      return files[*index];
    };
    // The group's first asset (its still when it has one) takes the edit file.
    bool first = true;
    auto newAsset = [&](size_t index) {
      AssetFiles asset;
      asset.main = *take(index);
      if (first) asset.adjustment = take(firstUnused(isKind(MediaKind::Adjustment)));
      first = false;
      return asset;
    };

    // A still is chosen first from names that take a RAW companion, then from any image, then from
    // a RAW file.
    std::optional<size_t> still = firstUnused([](const FileEntry& f) { return takesRawCompanion(f.name); });
    if (!still) still = firstUnused(isKind(MediaKind::Image));
    if (!still) still = firstUnused(isKind(MediaKind::Raw));
    if (still) {
      AssetFiles asset = newAsset(*still);
      asset.pairedVideo = take(firstUnused(isKind(MediaKind::Video)));
      // A RAW file becomes an alternate only behind a main file that takes a companion; a RAW
      // still gets none.
      if (takesRawCompanion(asset.main.name)) asset.alternatePhoto = take(firstUnused(isKind(MediaKind::Raw)));
      assets.push_back(std::move(asset));
    }
    for (size_t i : members) {
      // Files the still did not claim become assets of their own when isMedia accepts their kind.
      if (!used[i] && isMedia(files[i].kind)) assets.push_back(newAsset(i));
    }
  }
  // Identifiers come from the main file's relative path, so renaming or moving that file changes
  // the identifier.
  for (auto& asset : assets) asset.identifier = assetIdentifier(joinRelative(relativeDir, asset.main.name));
  std::sort(assets.begin(), assets.end(),
            [](const AssetFiles& a, const AssetFiles& b) { return a.main.name < b.main.name; });
  return assets;
}

Result<LibraryDir> walkLibrary(const std::string& root, const WalkWarning& warn) {
  // Unlike the subdirectories, the root is opened without O_NOFOLLOW, and failing to open it is an
  // error, not a warning.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysError("open", root, errno);
  LibraryDir top;
  // The root's relativePath stays empty, and its name is the last component of the cleaned root
  // path.
  top.name = paths::base(paths::clean(root));
  Walker walker{root, warn};
  walker.walk(fd, top, 0);
  return top;
}

}  // namespace keepframe::platform::folder
