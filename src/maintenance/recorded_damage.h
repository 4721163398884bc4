#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/file_system.h"
#include "manifest/types.h"

// Whether the files a manifest entry records are still in the backup as
// they were placed. One rule for the commands that mend a backup
// (backup-all) and those that only report on it (doctor).
namespace keepframe {

enum class DamageKind {
  outside,           // the record names a path that leaves the backup
  missing,           // no file there
  wrongSize,         // empty, or not the recorded size
  checksumMismatch,  // deep only: the content no longer hashes to the record, or cannot be read
};

struct Damage {
  DamageKind kind;
  std::string path;  // as recorded, relative to the backup root
};

// The first damaged file of `entry` below `root`: its main file first, then
// its extra files. Costs one inspection per recorded file; with `deep`
// every file with a recorded checksum is also read whole.
std::optional<Damage> recordedDamage(FileSystem& fs, const std::string& root, const manifest::Entry& entry, bool deep);

// An entry's main file seen from the index alone: each directory asked
// about is read once, by name, and a file is inspected only when its
// path's hash is asked for, from the open directory. One directory is held
// at a time, so a run that asks album by album holds one album's names.
class PlacedFiles {
 public:
  explicit PlacedFiles(std::string root) : root_(std::move(root)) {}
  ~PlacedFiles();
  PlacedFiles(const PlacedFiles&) = delete;
  PlacedFiles& operator=(const PlacedFiles&) = delete;

  // Whether the file whose recorded path hashes to `pathHash` lies in `dir`
  // (a directory below the root) as placed: not empty and, where `size` is
  // above 0, of that size. False also when it cannot tell there (not in
  // that directory, which cannot be read): recordedDamage then decides.
  bool intact(const std::string& dir, uint64_t pathHash, int64_t size);

 private:
  void list(const std::string& dir);

  std::string root_;
  std::string dir_;  // the directory listed
  int fd_ = -1;      // open on it, or -1
  std::unordered_map<uint64_t, std::string> names_;  // hashPath of the path below the root -> name in dir_
};

// "missing", "wrong-size", ...: the word a report gives the kind.
const char* damageWord(DamageKind kind);

}  // namespace keepframe
