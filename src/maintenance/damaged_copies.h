#pragma once

#include <string>
#include <vector>

#include "base/file_system.h"

// What the kept copies of a salvaged manifest still name. A salvage drops
// the entries it cannot read; their files stay in the backup, unrecorded,
// until the next backup-all takes them up again (or exports them anew).
// Until then they are no orphans: cleanup keeps every file such a copy
// still names.
namespace keepframe {

class DamagedCopies {
 public:
  // The damaged copies at the root of `dir` (relative paths, as the backup
  // walk gives them), read whole through `fs`. One that cannot be read is
  // reported in unreadable(): it names nothing, so cleanup cannot go on.
  static DamagedCopies read(FileSystem& fs, const std::string& dir, const std::vector<std::string>& copies);

  // Whether a copy names the file at `rel`, as a manifest writes a path
  // (its bytes, or as a JSON string); a sidecar counts as named when the
  // file it describes could be ("Trips/IMG_1.xmp": "Trips/IMG_1." appears).
  bool names(const std::string& rel) const;

  const std::vector<std::string>& unreadable() const { return unreadable_; }

 private:
  bool contains(const std::string& text) const;

  std::vector<std::string> texts_;
  std::vector<std::string> unreadable_;  // "<copy>: <why>"
};

}  // namespace keepframe
