#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/folder/media_types.h"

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

// The files of one asset: its main file and the companions that share its
// stem in the same directory.
struct AssetFiles {
  std::string identifier;
  FileEntry main;
  std::optional<FileEntry> pairedVideo;     // a still's movie: a Live Photo
  std::optional<FileEntry> alternatePhoto;  // a JPEG/HEIC's RAW
  std::optional<FileEntry> adjustment;      // an .aae edit file
};

// A directory with media at or below it.
struct LibraryDir {
  std::string relativePath;        // "" for the root, else "a/b"
  std::string name;                // the directory's own name
  std::vector<AssetFiles> assets;  // media directly inside, by main file name
  std::vector<LibraryDir> children;  // subdirectories with media below, by name
};

// Reports a directory that exists but cannot be read; the walk goes on.
using WalkWarning = std::function<void(const std::string& message)>;

// Walks `root` (which must be a readable directory) in byte order of names,
// skipping names that begin with "." and never following symbolic links.
// Directories without media anywhere below are left out.
Result<LibraryDir> walkLibrary(const std::string& root, const WalkWarning& warn);

// Groups one directory's files (sorted by name) into assets; `relativeDir`
// is the directory's path below the root, used for the identifiers.
std::vector<AssetFiles> groupAssets(std::vector<FileEntry> files, std::string_view relativeDir);

// "a/b" + "c" -> "a/b/c"; "" + "c" -> "c".
std::string joinRelative(std::string_view dir, std::string_view name);

}  // namespace keepframe::platform::folder
