#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// `failures list|clear`: shows or deletes the failure list of a backup.
int cmdFailures(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `retry-failed`: exports every listed asset once more, as a preview.
int cmdRetryFailed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

}  // namespace keepframe
