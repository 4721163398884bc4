#include "base/exit_codes.h"
#include "base/json_writer.h"
#include "maintenance/failure_list.h"
#include "maintenance/load_entries.h"
#include "maintenance/report.h"

namespace keepframe {

int cmdStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto backup = loadBackupOrReport(args, err);
  if (!backup) return exitErr;
  const std::string& dir = backup->target.dir;
  const manifest::EntryMap& entries = backup->entries();
  const size_t failures = loadFailures(dir).size();
  // The name as the user wrote it, not the canonical one.
  const std::string name = optionValue(args, "--manifest");

  if (hasFlag(args, "--json")) {
    JsonWriter w;
    w.beginObject()
        .field("manifest", name)
        .field("entries", entries.size())
        .field("failures", failures)
        .endObject();
    out << w.str() << "\n";
  } else {
    out << "manifest\t" << name << "\n" << "entries\t" << entries.size() << "\n" << "failures\t" << failures << "\n";
  }
  return exitOK;
}

}  // namespace keepframe
