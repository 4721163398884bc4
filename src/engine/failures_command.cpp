/*
 * Runs the "failures list" and "failures clear" commands against the backup named by --out, and
 * returns exitOK or exitErr. The arguments are checked first, then the backup directory must
 * already exist. "list" prints the loaded failure records as JSON or as tab-separated lines.
 * "clear" deletes the failure list while holding the backup lock.
 */
#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "base/quote.h"
#include "engine/failure_commands.h"
#include "engine/failures.h"
#include "maintenance/load_entries.h"

namespace keepframe {

// Same command, with the real file system passed to the overload below.
int cmdFailures(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RealFileSystem fs;
  return cmdFailures(args, out, err, fs);
}

int cmdFailures(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs) {
  if (args.empty()) {
    err << "error: failures requires list or clear\n";
    return exitErr;
  }
  // The checks run in a fixed order. For example, "failures bogus" without --out reports the
  // missing --out, not the unknown command.
  std::string outDir = flagVal(args, "--out");
  if (outDir.empty()) {
    err << "error: --out is required\n";
    return exitErr;
  }
  const std::string& action = args[0];
  if (action != "list" && action != "clear") {
    err << "error: unknown failures command " << quote(action) << "\n";
    return exitErr;
  }
  // A mistyped --out is neither an empty list nor a new backup.
  if (auto exists = checkBackupDir(outDir); !exists) {
    err << "error: " << exists.error().message << "\n";
    return exitErr;
  }
  if (action == "list") {
    const FailureMap failures = loadFailures(outDir);
    if (hasFlag(args, "--json")) {
      // The records as failures.jsonl keeps them, in ID order.
      JsonWriter w;
      w.beginObject().key("failures").beginArray();
      for (const auto& [id, failure] : failures) w.value(failure);
      w.endArray().endObject();
      out << w.str() << "\n";
      return exitOK;
    }
    // One line per record: ID, filename, album, error and attempts, separated by tabs. Lines come
    // in the map's order, the same order the JSON output uses.
    for (const auto& [id, failure] : failures) {
      out << failure.ID << '\t' << listingField(failure.Filename) << '\t' << listingField(failure.Album) << '\t'
          << listingField(failure.Error) << '\t' << failure.Attempts << '\n';
    }
    return exitOK;
  }
  // Nothing to clear: nothing is made either, not even the lock.
  if (!fs::lstatFile(failuresPath(outDir))) return exitOK;
  // The lock is taken only once there is something to remove. It is held while the file is
  // deleted.
  auto lock = lockBackup(fs, outDir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }
  // A list that vanished between the check and the removal is already cleared, so it counts as
  // success.
  if (auto removed = fs.remove(failuresPath(outDir)); !removed && !removed.error().isNotExist()) {
    err << "error: " << removed.error().message << "\n";
    return exitErr;
  }
  return exitOK;
}

}  // namespace keepframe
