#pragma once

#include <string>

#include "base/error.h"
#include "base/fs.h"

// Keeping a backup out of a directory that is not one: an install prefix or
// a home directory given as --out by mistake would otherwise fill with
// photos, and a later cleanup would take its files for orphans.
namespace keepframe {

// Whether a run may start writing a backup in `dir`: yes when `dir` does
// not exist yet, is empty, or holds a keepframe backup (a manifest of
// either kind or .keepframe); otherwise only with `init` (--init, given on
// the command line). The error names the directory and says how to go on.
Result<void> checkDestination(const std::string& dir, bool init);

// Writes the backup's marker (kBackupMarkerPath) when it is not there yet,
// reached from the locked backup directory `root` without following a link.
// Best effort: without it the backup is only taken for an album when it lies
// inside the library.
void markBackup(const fs::File& root);

}  // namespace keepframe
