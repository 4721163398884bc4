#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "photos/bridge.h"

namespace keepframe {

// Runs the command named by args[0] with the remaining arguments, every
// backup reached through `fs`; without it, through the plain calls.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge, FileSystem& fs);

}  // namespace keepframe
