#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/fs.h"

// Removing what a killed run left half-made in a backup, for the next run
// that writes into it. Everything is reached from the backup's directory
// one name at a time, and no link is followed.
namespace keepframe {

// An instant, to the nanosecond: what was made before it is a leftover.
struct SweepStart {
  int64_t seconds = 0;
  int64_t nanos = 0;

  static SweepStart now();
  bool after(int64_t mtimeSeconds, int64_t mtimeNanos) const;
};

// Removes every entry of the staging root (.keepframe-tmp) of the backup
// opened as `root`, made before `start`, with all below it; a link inside
// is removed as a link. A staging root that is a link is an error naming
// it. Removals are best effort: what stays is tried again next time.
Result<void> sweepStaging(const fs::File& root, const SweepStart& start);

// Removes the temporary files of keepframe's atomic writer made before
// `start`: ".<digits>.xmp.tmp" and ".<digits>.json.tmp" in any directory of
// the backup (links to directories are not entered), and at its root the
// failure list's and a manifest conversion's (".failures.jsonl-<digits>",
// ".downloads.jsonl.tmp-<digits>", ".downloads.db.tmp-<digits>"). Only
// regular files go. Best effort, like the staging sweep.
void sweepTemporaries(const fs::File& root, const SweepStart& start);

}  // namespace keepframe
