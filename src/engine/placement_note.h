#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "base/fs.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

// The placement note (.keepframe/placed.jsonl): a line for every file a run
// is about to rename into place, appended and flushed before the rename, and
// removed once the manifest that records the files is saved. A run killed in
// between leaves the note behind, and the next run takes up exactly the
// files it names that are still as they were placed. Nothing else in a
// destination is taken for the backup's own: cameras reuse names, and RAW
// files of one camera share one size.
namespace keepframe {

// What tells a placed file from one put in its place later: a rename keeps
// the size, the inode and the modification time.
struct FileIdentity {
  int64_t size = 0;
  int64_t inode = 0;
  int64_t mtimeNanos = 0;  // since the epoch

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`, not following a link; none
// for anything else, or nothing there.
std::optional<FileIdentity> identityOf(FileSystem& fs, const std::string& path);

// One line of the note.
struct PlacementRecord {
  std::string ID;                 // "id": the asset whose file it is
  std::string Path;               // "path": relative to the backup root
  bool Extra = false;             // "extra": a further resource, placed before the main file
  FileIdentity Identity{};        // "size", "inode", "mtime_ns"

  bool operator==(const PlacementRecord&) const = default;
};

void writeJson(JsonWriter& w, const PlacementRecord& v);
Result<void> readJson(const JsonValue& v, PlacementRecord& out);

// The records of the note of the backup `root`, in the order written; a line
// cut short by a kill, or one that does not decode, is skipped. None when
// there is no note or it cannot be read (then nothing is taken up). Read
// through `fs`.
std::vector<PlacementRecord> readPlacementNote(FileSystem& fs, const std::string& root);

// Removes the note of `root` through `fs`, once every file it names is
// recorded.
Result<void> clearPlacementNote(FileSystem& fs, const std::string& root);

// The note of one run, opened at the first placement and written through
// `fs`. Thread-safe: parallel workers note through one instance.
class PlacementNote {
 public:
  PlacementNote(FileSystem& fs, std::string root);

  // Notes that `assetID`'s file `staged` is about to be renamed to `target`
  // (a further resource when `extra`): the line is written and flushed when
  // this returns. A target outside the root is not noted: no run takes it
  // up.
  Result<void> add(const std::string& assetID, const std::string& staged, const std::string& target, bool extra);

 private:
  Result<void> open();

  std::mutex mu_;
  FileSystem& fs_;
  const std::string root_;
  fs::File file_;
};

}  // namespace keepframe
