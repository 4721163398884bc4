#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace keepframe {

// `manifest repair`: corrects the recorded size of every entry from its
// file and, with --checksum sha256, adds the checksums entries lack; one
// line per repaired entry, then the counts. --dry-run changes nothing.
int cmdManifest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace keepframe
