#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "photos/bridge.h"

namespace keepframe {

// `failures list|clear`: shows or deletes the failure list of a backup.
// Clears the list through `fs`; without it, the plain calls.
int cmdFailures(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdFailures(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs);

// `retry-failed`: exports every listed asset once more, as a preview, and
// records the successes in the manifest, clearing their records.
// Writes through `fs`; without it, the plain calls.
int cmdRetryFailed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdRetryFailed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                   FileSystem& fs);

// The directory below `outDir` that a failure record's stored path names,
// whatever directory the failing run was started from: a path below the
// backup root as the run wrote it, or a relative path taken below `outDir`.
// A path leading outside the backup, or into its bookkeeping directories,
// is an error.
Result<std::string> retryDestination(const std::string& outDir, const std::string& storedPath);

}  // namespace keepframe
