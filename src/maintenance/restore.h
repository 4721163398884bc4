#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// `restore`: puts the files of a backup (--out) back into a library tree
// (--to): each original under its own name in its album's directory, the
// root album's at the root, its extra files beside it, with their
// modification times; no bookkeeping file or sidecar. Never replaces a
// file; what is there already with the same content is skipped, so a run
// cut short is finished by running it again. --album-id restores one
// album, --dry-run only lists, --json adds a summary record. The bridge is
// asked only whether the run was cancelled: a restore needs no library.
int cmdRestore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

}  // namespace keepframe
