#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "base/error.h"
#include "platform/folder/walk/media_types.h"

// One walk of the library directory: which media files lie where, and how
// they group into assets. Only directory entries and their status are read,
// never file contents.
namespace keepframe::platform::folder {

struct FileEntry {
  std::string name;  // the name's bytes as they are on disk
  int64_t size = 0;
  int64_t mtimeNanos = 0;  // since the Unix epoch
  MediaKind kind = MediaKind::None;
};

// A companion file, or none. Most assets have none, and an empty optional
// would take a whole entry's room four times in every asset of the library
// (a quarter of a kilobyte, held for the whole run).
using Companion = std::unique_ptr<FileEntry>;

// The files of one asset: its main file and the companions that share its
// stem in the same directory.
struct AssetFiles {
  std::string identifier;
  FileEntry main;
  Companion pairedVideo;     // a still's movie: a Live Photo
  Companion alternatePhoto;  // a JPEG/HEIC's RAW
  Companion adjustment;      // an .aae edit file
  Companion sidecar;         // an .xmp another program wrote beside it
};

// A directory with media at or below it, or one that could not be read.
struct LibraryDir {
  std::string relativePath;        // "" for the root, else "a/b"
  std::string name;                // the directory's own name
  std::vector<AssetFiles> assets;  // media directly inside, by main file name
  std::vector<LibraryDir> children;  // subdirectories with media below, by name
  // Set when the directory could not be listed, or an entry of it could not
  // be inspected: "cannot read directory a/b: permission denied". Whatever
  // it holds is unknown, so it is kept, to fail its listing rather than
  // vanish from the library.
  std::optional<std::string> readError;
};

// Whether the directory forms an album of its own: it holds media directly,
// or it could not be read.
bool formsAlbum(const LibraryDir& dir);

// Reports what the walk leaves out on purpose (nesting too deep).
using WalkWarning = std::function<void(const std::string& message)>;

// The system calls with which the walk reads the directories below the
// root. Tests replace them to fail: they run as root, whom the kernel lets
// into every directory whatever its permissions.
struct DirectoryCalls {
  // openat(2) of a subdirectory for listing: a descriptor, or -1 and errno.
  std::function<int(int parentFd, const char* name)> openSubdirectory = openSubdirectoryAt;
  // fstatat(2) of an entry, not following links: 0, or -1 and errno.
  std::function<int(int dirFd, const char* name, struct stat* st)> statEntry = statEntryAt;

  static int openSubdirectoryAt(int parentFd, const char* name);
  static int statEntryAt(int dirFd, const char* name, struct stat* st);
};

// A directory by what it is rather than how it is named: a path with a link
// or "..", or another spelling, names the same one.
struct DirectoryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};
// The identity of the directory at `path` (links followed); none when
// there is none there yet.
std::optional<DirectoryIdentity> directoryIdentity(const std::string& path);

// What a walk leaves out beyond what it cannot read.
struct WalkLeaveOut {
  // The directory the caller backs up into: left out with all it holds and
  // without a word, whether or not it holds a backup yet (its marker is
  // written by the run, and a run without a manifest makes none).
  std::optional<DirectoryIdentity> destination;
  // Hears the path of every other backup left out.
  std::function<void(const std::string& dir)> backupSkipped;
};

// Walks `root` (which must be a readable directory) in byte order of names,
// skipping names that begin with "." and never following symbolic links.
// Directories without media anywhere below are left out; one that cannot be
// read carries its readError. A keepframe backup (a directory holding a
// manifest, downloads.jsonl or downloads.db, and the marker every export run
// writes, .keepframe/backup) is left out with all it holds, and `warn` and
// `leaveOut.backupSkipped` say so, once per backup. A manifest or
// .keepframe without the marker is no proof: such a directory is an album.
// The caller's own destination (`leaveOut.destination`) is left out
// without either.
Result<LibraryDir> walkLibrary(const std::string& root, const WalkWarning& warn, const DirectoryCalls& calls = {},
                               const WalkLeaveOut& leaveOut = {});

// Groups one directory's files (sorted by name) into assets; `relativeDir`
// is the directory's path below the root, used for the identifiers.
std::vector<AssetFiles> groupAssets(std::vector<FileEntry> files, std::string_view relativeDir);

// "a/b" + "c" -> "a/b/c"; "" + "c" -> "c".
std::string joinRelative(std::string_view dir, std::string_view name);

}  // namespace keepframe::platform::folder
