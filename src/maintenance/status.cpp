#include "base/exit_codes.h"
#include "base/json_writer.h"
#include "maintenance/failure_list.h"
#include "maintenance/library_gaps.h"
#include "maintenance/load_entries.h"
#include "maintenance/report.h"

namespace keepframe {

namespace {

// How many assets of the library the backup lacks, or nothing when the
// library cannot be read (status works on a backup alone) or an album of
// it cannot be listed (a count would claim too little).
std::optional<int64_t> notBackedUp(Bridge& bridge, const manifest::Reading& entries) {
  if (!bridge.RequestAccess()) return std::nullopt;
  auto gaps = findLibraryGaps(bridge, entries);
  if (!gaps || !gaps->unlistedAlbums.empty()) return std::nullopt;
  return static_cast<int64_t>(gaps->missing.size());
}

}  // namespace

int cmdStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  RealFileSystem plain;  // reads the backup only
  auto backup = loadBackupOrReport(plain, args, err);
  if (!backup) return exitErr;
  const std::string& dir = backup->target.dir;
  const manifest::Reading& entries = backup->reading();
  const size_t failures = loadFailures(dir).size();
  // The name as the user wrote it, not the canonical one.
  const std::string name = optionValue(args, "--manifest");
  const std::optional<int64_t> missing = notBackedUp(bridge, entries);

  if (hasFlag(args, "--json")) {
    JsonWriter w;
    w.beginObject()
        .field("manifest", name)
        .field("entries", entries.size())
        .field("failures", failures)
        .fieldOmitEmpty("not_backed_up", missing)
        .endObject();
    out << w.str() << "\n";
  } else {
    out << "manifest\t" << name << "\n" << "entries\t" << entries.size() << "\n" << "failures\t" << failures << "\n";
    if (missing) out << "not_backed_up\t" << *missing << "\n";
  }
  return exitOK;
}

}  // namespace keepframe
