#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// "missing", "wrong-size", ...: the word a report gives the kind.
const char* damageWord(DamageKind kind);

}  // namespace keepframe
