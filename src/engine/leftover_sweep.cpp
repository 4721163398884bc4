#include "engine/leftover_sweep.h"

#include <ctime>
#include <string_view>

#include "base/backup_names.h"
#include "base/dir_fd.h"
#include "base/paths.h"
#include "engine/export_one.h"

namespace keepframe {

namespace {

// Deeper than any album tree keepframe makes (folders, albums and date
// folders); deeper directories are not searched.
constexpr int kMaxDepth = 32;

void removeIfOldFile(const fs::File& dir, const std::string& name, const SweepStart& start) {
  auto info = dirfd::statAt(dir, name);
  if (!info || !*info || !(*info)->isRegular || !start.after((*info)->mtimeSeconds, (*info)->mtimeNanos)) return;
  (void)dirfd::unlinkFile(dir, name);  // best effort: the next run tries again
}

// One read of each directory: a backup of a million files is walked once
// before every run.
void sweepDir(const fs::File& dir, bool atRoot, const SweepStart& start, int depth) {
  auto listing = dirfd::list(dir);
  if (!listing) return;
  for (const std::string& name : listing->names) {
    if (isWriterTemporary(name, atRoot)) removeIfOldFile(dir, name, start);
  }
  if (depth >= kMaxDepth) return;
  for (const std::string& name : listing->subdirectories) {
    // The lock's and the staging directories hold no sidecars.
    if (atRoot && (name == kOwnDirName || name == kStagingDirName)) continue;
    auto sub = dirfd::openDir(dir, name, paths::join({dir.path(), name}));
    if (sub) sweepDir(*sub, false, start, depth + 1);
  }
}

}  // namespace

SweepStart SweepStart::now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
}

bool SweepStart::after(int64_t mtimeSeconds, int64_t mtimeNanos) const {
  return mtimeSeconds < seconds || (mtimeSeconds == seconds && mtimeNanos < nanos);
}

Result<void> sweepStaging(const fs::File& root, const SweepStart& start) {
  auto info = dirfd::statAt(root, kStagingDirName);
  if (!info) return info.error();
  if (!*info) return {};
  auto staging = dirfd::openDir(root, kStagingDirName, paths::join({root.path(), kStagingDirName}));
  if (!staging) return staging.error();
  auto names = dirfd::names(*staging);
  if (!names) return {};  // unreadable: nothing to sweep, the exports will say why
  for (const std::string& name : *names) {
    auto entry = dirfd::statAt(*staging, name);
    // Best effort: what stays is tried again by the next run.
    if (entry && *entry && start.after((*entry)->mtimeSeconds, (*entry)->mtimeNanos)) {
      (void)dirfd::removeTree(*staging, name);
    }
  }
  return {};
}

void sweepTemporaries(const fs::File& root, const SweepStart& start) { sweepDir(root, true, start, 0); }

}  // namespace keepframe
