#include "base/exit_codes.h"
#include "base/json_writer.h"
#include "maintenance/failure_list.h"
#include "maintenance/load_entries.h"
#include "maintenance/report.h"

namespace keepframe {

int cmdStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto target = backupTargetOption(args, err);
  if (!target) return exitErr;
  const std::string& dir = target->dir;
  const manifest::Format& format = target->format;
  auto entries = loadEntriesOrReport(dir, format, err);
  if (!entries) return exitErr;
  const size_t failures = loadFailures(dir).size();
  // The name as the user wrote it, not the canonical one.
  const std::string name = flagValWithDefault(args, "--manifest", "jsonl");

  if (hasFlag(args, "--json")) {
    JsonWriter w;
    w.beginObject()
        .field("manifest", name)
        .field("entries", entries->size())
        .field("failures", failures)
        .endObject();
    out << w.str() << "\n";
  } else {
    out << "manifest\t" << name << "\n" << "entries\t" << entries->size() << "\n" << "failures\t" << failures << "\n";
  }
  return exitOK;
}

}  // namespace keepframe
