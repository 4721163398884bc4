#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace keepframe {

// `cleanup`: removes every file below the backup directory that a keepframe
// run could have placed (PlacedScope) and that is neither a manifest
// entry's file, nor one of its sidecars, nor the directory's own
// bookkeeping, nor named by a damaged manifest copy a salvage kept,
// leaving .keepframe/ alone; one line per such orphan, then the counts (the
// dry run and --json also count the files that are not ours, which stay).
// --dry-run changes nothing. Only regular files go, reached
// without following a link; a directory that is no backup, or a manifest
// with a record verify rejects, is refused (exit 1). A stop request ends it
// after the file it is on (exit 130).
// Removes through `fs`; without it, the plain calls.
int cmdCleanup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdCleanup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs);

}  // namespace keepframe
