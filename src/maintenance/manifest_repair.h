#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "photos/bridge.h"

namespace keepframe {

// `manifest repair`: salvages a manifest with unreadable entries (keeping
// the damaged file beside it), then corrects the recorded size of every
// entry from its file and, with --checksum sha256, adds the checksums
// entries lack; one line per repaired entry, then the counts. --dry-run
// changes nothing. Once `bridge` is cancelled it stops after the entry it
// is on, with what it recorded saved, and exits 130.
// Writes through `fs`; without it, the plain calls.
int cmdManifest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdManifest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                FileSystem& fs);

}  // namespace keepframe
