#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace keepframe {

// `verify`: checks every manifest entry's file (exists, not empty, recorded
// size, with --deep its checksum, with --sidecar its XMP sidecar) and
// prints one tab-separated line per problem; 2 when there was any.
int cmdVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Checks the XMP sidecar of the file at `path` below `dir`: present, not
// empty, readable, naming the asset, and when strict also carrying the
// schema version, the generator and the file's name. Prints at most one
// problem line and returns the number of problems (0 or 1).
int verifySidecar(std::ostream& out, const std::string& dir, const std::string& id, const std::string& path,
                  bool strict);

}  // namespace keepframe
