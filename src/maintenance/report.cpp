#include "maintenance/report.h"

#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "maintenance/failure_list.h"
#include "maintenance/load_entries.h"

namespace keepframe {

int cmdReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RealFileSystem plain;  // reads the backup only
  auto backup = loadBackupOrReport(plain, args, err);
  if (!backup) return exitErr;
  const std::string& dir = backup->target.dir;
  const manifest::Reading& entries = backup->reading();

  // Lines, not assets: an asset that failed in several runs counts each
  // time it was written down. An unreadable list counts as empty.
  size_t failures = 0;
  if (auto content = fs::readFile(failuresPath(dir))) failures = nonBlankLines(*content).size();

  if (hasFlag(args, "--json")) {
    JsonWriter w;
    w.beginObject().field("entries", entries.size()).field("failures", failures).endObject();
    out << w.str() << "\n";
  } else {
    out << "entries\t" << entries.size() << "\n"
        << "failures\t" << failures << "\n";
  }
  return exitOK;
}

}  // namespace keepframe
