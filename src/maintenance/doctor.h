#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// `doctor`: a health check. Asks for library access, checks that every
// album of the library can be listed and, with --out, that the backup
// directory exists, that its manifest loads and whether failures are
// pending; prints the findings as key/value lines (or --json one object)
// with the problem count, and exits 2 when there is a problem.
int cmdDoctor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

}  // namespace keepframe
