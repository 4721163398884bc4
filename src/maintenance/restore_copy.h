#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Putting one file of a backup back into a library: checked against its
// record, never over another file, never seen half-written.
namespace keepframe {

// What the backup recorded of a file.
struct RecordedCopy {
  int64_t size = 0;          // 0: not recorded
  std::string_view checksum;  // lower-case hex SHA-256, or empty
  // The modification time to give the copy; none: the backup file's own.
  std::optional<int64_t> mtimeSeconds;
};

enum class Placed { copied, alreadyThere };

// The name a copy is written under before it takes its own: hidden (the
// library skips dot names), beside the target, the same on every run, so a
// run killed mid-copy leaves one such file that the next run overwrites.
std::string restoreTempPath(const std::string& target);

// Whether `target` is already the backup's file: the same size and content
// (by the recorded checksum when there is one, else byte for byte).
// Anything else in its place (another file, a directory, a link) is an
// error naming it.
Result<Placed> checkInTheWay(const std::string& from, const std::string& target, const RecordedCopy& record);

// Copies the backup's file `from` (a regular file, no link followed) to
// `target`: into restoreTempPath first, flushed, checked against `record`
// (a copy of another size or checksum is an error, and nothing is placed),
// given its modification time, then renamed into place without replacing
// anything. A file already at `target` is left as it is: the same content
// is alreadyThere, anything else an error.
Result<Placed> restoreFile(const std::string& from, const std::string& target, const RecordedCopy& record);

}  // namespace keepframe
