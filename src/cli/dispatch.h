#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// Runs the command named by args[0] with the remaining arguments.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

}  // namespace keepframe
