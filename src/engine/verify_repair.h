#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "photos/bridge.h"

namespace keepframe {

// `verify --repair`: verifies as `verify` does, then exports again, from the
// library, exactly the assets it reported, each in place of its damaged
// files. Takes backup-all's export options (--originals, --size, ...), which
// must describe the backup as it was made. 0 when nothing was wrong or
// everything found was mended, 2 when something could not be.
// Writes through `fs`; without it, the plain calls.
int cmdVerifyRepair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdVerifyRepair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                    FileSystem& fs);

}  // namespace keepframe
