#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/json_writer.h"
#include "sidecar/sidecar_paths.h"

namespace keepframe {

// `verify`: checks every manifest entry's file (exists, not empty, recorded
// size, with --deep its checksum, with --sidecar its XMP sidecar) and
// prints one tab-separated line per problem (--json: one document); 2 when
// there was any.
// The files are read through `fs`; without it, the plain calls.
int cmdVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs);

// One problem found: the entry's asset, the file's path, what is wrong
// ("missing", "size-mismatch", ...) and, for a mismatch, the recorded value
// and the one on disk.
struct VerifyFinding {
  std::string ID;
  std::string Path;
  std::string Problem;
  std::string Manifest{};
  std::string Disk{};
};
// {"id", "path", "problem", "manifest", "disk"}, the last two left out when empty.
void writeJson(JsonWriter& w, const VerifyFinding& f);

// Where findings go: each printed as one tab-separated line as it is found,
// or, for --json, kept for one document at the end.
class VerifyFindings {
 public:
  // `lines` none: keep them.
  explicit VerifyFindings(std::ostream* lines) : lines_(lines) {}
  // Returns 1, the problem's count.
  int add(VerifyFinding finding);
  const std::vector<VerifyFinding>& kept() const { return kept_; }
  // Puts the kept findings in the order of their IDs, each entry's in the
  // order found.
  void sortByID();
  // Prints the kept findings as lines.
  void print(std::ostream& out) const;

 private:
  std::ostream* lines_;
  std::vector<VerifyFinding> kept_;
};

// What `verify` found, for a caller that goes on to mend it.
struct VerifyOutcome {
  int code = 0;                  // cmdVerify's exit code
  std::set<std::string> damaged;  // IDs of the entries with a problem line
  bool trusted = true;           // false when the manifest does not account for the backup
};
VerifyOutcome runVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs);

// Checks the sidecars of the file at `path` below `dir`, named by the rule
// that keeps them clear of the asset's own files (`assetFiles`): the XMP
// sidecar present, not empty, a whole document naming the asset, and when
// strict also carrying the schema version, the generator and the file's
// name; a JSON sidecar, when there is one, not empty, whole and naming the
// asset. At most one finding per sidecar; returns the number of problems.
int verifySidecar(FileSystem& fs, VerifyFindings& findings, const std::string& dir, const std::string& id,
                  const std::string& path, const AssetFiles& assetFiles, bool strict);

}  // namespace keepframe
