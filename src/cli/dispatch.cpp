#include "cli/dispatch.h"

#include <functional>
#include <string_view>

#include "base/exit_codes.h"
#include "base/options.h"
#include "base/version.h"
#include "cli/listing.h"
#include "cli/option_words.h"
#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "engine/failure_commands.h"
#include "maintenance/cleanup.h"
#include "maintenance/doctor.h"
#include "maintenance/manifest_repair.h"
#include "maintenance/report.h"
#include "maintenance/verify.h"
#include "sidecar/inspect.h"
#include "cli/usage.h"

namespace keepframe {

namespace {

using Args = std::vector<std::string>;
using Handler = std::function<int(const Args& args, std::ostream& out, std::ostream& err, Bridge& bridge)>;

struct Command {
  std::string_view word;
  Handler handler;
  bool readsOptions = true;  // looks options up, so the configuration file matters
};

// Adapts a command that does not read the library.
template <int (*command)(const Args&, std::ostream&, std::ostream&)>
int withoutBridge(const Args& args, std::ostream& out, std::ostream& err, Bridge&) {
  return command(args, out, err);
}

int printVersion(const Args&, std::ostream& out, std::ostream&, Bridge&) {
  out << version << "\n";
  return exitOK;
}

int printHelp(const Args&, std::ostream&, std::ostream& err, Bridge&) {
  usage(err);
  return exitOK;
}

// Command words are matched whole and case-sensitively.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"albums", cmdAlbums},
      {"photos", cmdPhotos},
      {"tree", [](const Args&, std::ostream& out, std::ostream& err, Bridge& b) { return cmdTree(out, err, b); },
       false},
      {"export", cmdExport},
      {"backup-all", cmdBackupAll},
      {"report", withoutBridge<cmdReport>},
      {"status", cmdStatus},
      {"diff", cmdDiff},
      {"verify", withoutBridge<cmdVerify>},
      {"manifest", withoutBridge<cmdManifest>},
      {"cleanup", withoutBridge<cmdCleanup>},
      {"doctor", cmdDoctor},
      {"retry-failed", cmdRetryFailed},
      {"failures", withoutBridge<cmdFailures>},
      {"sidecar", withoutBridge<cmdSidecar>},
      {"version", printVersion, false},
      {"-v", printVersion, false},
      {"--version", printVersion, false},
      {"help", printHelp, false},
      {"-h", printHelp, false},
      {"--help", printHelp, false},
  };
  return table;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  if (args.empty()) {
    usage(err);
    return exitErr;
  }
  const std::string& word = args[0];
  Args rest(args.begin() + 1, args.end());
  for (const Command& command : commands()) {
    if (command.word != word) continue;
    // A configuration file that cannot be read would silently change what
    // the options mean; stop before the command does anything.
    if (command.readsOptions) {
      if (auto bad = configError()) {
        err << "error: " << bad->message << "\n";
        return exitErr;
      }
      if (auto bad = checkSwitchValues(word, rest)) {
        err << "error: " << bad->message << "\n";
        return exitErr;
      }
    }
    return command.handler(rest, out, err, bridge);
  }
  err << "unknown command: " << word << "\n";
  usage(err);
  return exitErr;
}

}  // namespace keepframe
