#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace keepframe {

// `verify`: checks every manifest entry's file (exists, not empty, recorded
// size, with --deep its checksum, with --sidecar its XMP sidecar) and
// prints one tab-separated line per problem; 2 when there was any.
int cmdVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What `verify` found, for a caller that goes on to mend it.
struct VerifyOutcome {
  int code = 0;                  // cmdVerify's exit code
  std::set<std::string> damaged;  // IDs of the entries with a problem line
  bool trusted = true;           // false when the manifest does not account for the backup
};
VerifyOutcome runVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Checks the XMP sidecar of the file at `path` below `dir`: present, not
// empty, readable, naming the asset, and when strict also carrying the
// schema version, the generator and the file's name. Prints at most one
// problem line and returns the number of problems (0 or 1).
int verifySidecar(std::ostream& out, const std::string& dir, const std::string& id, const std::string& path,
                  bool strict);

}  // namespace keepframe
