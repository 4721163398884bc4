#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/backup_lock.h"
#include "base/error.h"
#include "engine/destination_claims.h"
#include "engine/leftover_sweep.h"
#include "engine/selection.h"
#include "manifest/types.h"
#include "photos/records.h"

// Taking up what an interrupted or killed run left in a backup: its staging
// directories, the files it placed without recording them, and failure
// records of assets that are in the backup after all. Each step runs under
// the backup's lock, so nothing of it belongs to a run still going.
namespace keepframe {

// Takes the lock for a run that writes into the backup `outDir`, then
// removes every entry of its staging root (.keepframe-tmp) made before the
// run began: the staging directories of runs that were killed. Their
// removal is best effort; what stays is tried again by the next run. The
// sweep never follows a link: a link inside is removed as a link, and a
// staging root that is a link is refused with an error naming it. A
// directory that holds other files and no backup is refused before anything
// is made in it, unless `init` (see checkDestination).
// The lock, the sweeps and the backup's root reach `fs`.
Result<BackupLock> lockForRun(FileSystem& fs, const std::string& outDir, bool init);

// Files a run killed after placing them and before recording them left in
// the destination directories of the pending assets, as the backup's
// placement note names them: a file is taken up only when the note says an
// earlier run placed it for that asset and it is still as it was placed
// (size, inode and modification time), and an original only with each of
// its further resources. Every other file in those directories that the
// manifest does not record is marked foreign in `claims`, so that no export
// replaces it (unless it holds the very bytes of the asset's file). From the
// call on, `claims` notes each placement in the placement note.
//
// Returns, by position in `pending`, the result to record instead of
// exporting again, and claims each such file for its asset in `claims`.
// Earlier noted copies of one preview are removed, and so are the hidden
// staging directories (".keepframe-tmp-*") in the destination directories
// made before `runStart`: a run that takes up its assets a batch at a time
// passes its own start, so that its workers' staging stays. Assets the
// manifest records are not taken up, and without a manifest nothing is
// done: such a run records nothing either way.
std::map<size_t, ExportResult> findPlacedFiles(FileSystem& fs, const std::vector<pendingAsset>& pending,
                                               manifest::Manifest* m, bool originals, DestinationClaims& claims,
                                               const SweepStart& runStart = SweepStart::now());

// Drops from the failure list of `outDir` the records of assets that `m`
// records: they were backed up since they failed (or their success was
// recorded by a run killed before it could clear the record). Returns how
// many were dropped; a list that cannot be rewritten is reported on `err`
// as a warning and left as it was.
int64_t dropRecordedFailures(FileSystem& fs, const std::string& outDir, manifest::Manifest& m, std::ostream& err);

}  // namespace keepframe
