#include "cli/dispatch.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "base/exit_codes.h"
#include "base/option_table.h"
#include "base/options.h"
#include "base/quote.h"
#include "base/version.h"
#include "cli/command_line.h"
#include "cli/listing.h"
#include "cli/usage.h"
#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "engine/failure_commands.h"
#include "engine/verify_repair.h"
#include "maintenance/cleanup.h"
#include "maintenance/doctor.h"
#include "maintenance/manifest_repair.h"
#include "maintenance/report.h"
#include "maintenance/restore.h"
#include "maintenance/verify.h"
#include "sidecar/inspect.h"

namespace keepframe {

namespace {

using Args = std::vector<std::string>;
// Every command is handed the library's bridge and the one file system of
// the run; each takes what it uses.
using Handler = int (*)(const Args& args, std::ostream& out, std::ostream& err, Bridge& bridge, FileSystem& fs);

struct Command {
  std::string_view word;
  Handler handler;
};

// Adapts a command that reads the library and writes no backup.
template <int (*command)(const Args&, std::ostream&, std::ostream&, Bridge&)>
int libraryOnly(const Args& args, std::ostream& out, std::ostream& err, Bridge& bridge, FileSystem&) {
  return command(args, out, err, bridge);
}

// Adapts a command that touches only a backup.
template <int (*command)(const Args&, std::ostream&, std::ostream&, FileSystem&)>
int backupOnly(const Args& args, std::ostream& out, std::ostream& err, Bridge&, FileSystem& fs) {
  return command(args, out, err, fs);
}

// Adapts a command that touches neither.
template <int (*command)(const Args&, std::ostream&, std::ostream&)>
int withoutBridge(const Args& args, std::ostream& out, std::ostream& err, Bridge&, FileSystem&) {
  return command(args, out, err);
}

// `verify` reads only the backup; with --repair it also exports from the
// library what it found damaged.
int verifyOrRepair(const Args& args, std::ostream& out, std::ostream& err, Bridge& bridge, FileSystem& fs) {
  if (hasFlag(args, "--repair")) return cmdVerifyRepair(args, out, err, bridge, fs);
  return cmdVerify(args, out, err, fs);
}

int printVersion(const Args&, std::ostream& out, std::ostream&, Bridge&, FileSystem&) {
  out << version << "\n";
  return exitOK;
}

// What each command word runs; the table of options says what it accepts.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"albums", libraryOnly<cmdAlbums>},
      {"photos", libraryOnly<cmdPhotos>},
      {"tree",
       [](const Args&, std::ostream& out, std::ostream& err, Bridge& b, FileSystem&) { return cmdTree(out, err, b); }},
      {"export", cmdExport},
      {"backup-all", cmdBackupAll},
      {"report", withoutBridge<cmdReport>},
      {"status", libraryOnly<cmdStatus>},
      {"diff", libraryOnly<cmdDiff>},
      {"verify", verifyOrRepair},
      {"manifest", cmdManifest},
      {"cleanup", backupOnly<cmdCleanup>},
      {"restore", libraryOnly<cmdRestore>},
      {"doctor", libraryOnly<cmdDoctor>},
      {"retry-failed", cmdRetryFailed},
      {"failures", backupOnly<cmdFailures>},
      {"sidecar", backupOnly<cmdSidecar>},
  };
  return table;
}

std::vector<std::string_view> commandWords() {
  std::vector<std::string_view> words;
  for (const CommandSpec& command : commandSpecs()) words.push_back(command.word);
  return words;
}

int unknownCommand(std::string_view word, std::ostream& err) {
  err << "error: unknown command " << quote(word);
  // A prefix is what was meant more often than a near spelling ("backup").
  const auto words = commandWords();
  auto prefixed = std::find_if(words.begin(), words.end(), [&](std::string_view w) {
    return !word.empty() && w.starts_with(word);
  });
  std::string_view near = prefixed != words.end() ? *prefixed : nearestWord(word, words);
  if (!near.empty()) err << "; did you mean " << near << "?";
  err << "\n";
  shortUsage(err);
  return exitErr;
}

// `keepframe help [command]`: to standard output, as help is read.
int printHelp(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    usage(out);
    return exitOK;
  }
  const CommandSpec* command = findCommandSpec(args[0]);
  if (!command) return unknownCommand(args[0], err);
  commandHelp(*command, out);
  return exitOK;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  RealFileSystem fs;
  return run(args, out, err, bridge, fs);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge, FileSystem& fs) {
  if (args.empty()) {
    shortUsage(err);
    return exitErr;
  }
  const std::string& word = args[0];
  Args rest(args.begin() + 1, args.end());
  if (word == "version") return printVersion(rest, out, err, bridge, fs);
  if (word == "--version" || word == "-v") {
    out << "keepframe " << version << "\n";
    return exitOK;
  }
  if (word == "help" || word == "--help" || word == "-h") return printHelp(rest, out, err);
  const CommandSpec* accepted = findCommandSpec(word);
  auto command = std::find_if(commands().begin(), commands().end(), [&](const Command& c) { return c.word == word; });
  if (!accepted || command == commands().end()) return unknownCommand(word, err);

  auto line = parseCommandLine(*accepted, rest);
  if (!line) {
    err << "error: " << line.error().message << "\n";
    commandUsage(*accepted, err);
    return exitErr;
  }
  if (line->help) {
    commandHelp(*accepted, out);
    return exitOK;
  }
  // A configuration file that cannot be read would silently change what
  // the options mean; stop before the command does anything.
  if (accepted->readsOptions) {
    if (auto bad = configError()) {
      err << "error: " << bad->message << "\n";
      return exitErr;
    }
  }
  return command->handler(line->args, out, err, bridge, fs);
}

}  // namespace keepframe
