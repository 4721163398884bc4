#include "cli/usage.h"

#include <algorithm>

#include "base/option_table.h"

namespace keepframe {

namespace {

constexpr size_t kWidth = 78;

constexpr std::string_view kDescription = R"(DESCRIPTION
  keepframe backs up a photo library into an ordinary directory tree. On
  Linux the library is a folder of photos and videos: the directory named by
  the KEEPFRAME_LIBRARY environment variable, or ~/Pictures. keepframe lists
  its albums, inspects assets, exports previews or originals, keeps
  resumable manifests, logs structured export events and verifies backup
  integrity.

  A directory that holds photos or videos is an album, a directory whose
  subdirectories hold them is a folder; album and asset IDs are derived from
  their paths, so they stay the same from one run to the next.

  keepframe is meant for repeatable backups: by default it records exported
  asset IDs in a manifest so that later runs skip completed work.)";

// The words that are no command of the table.
constexpr std::string_view kVersionLine = "version";
constexpr std::string_view kHelpLine = "help [command]";

constexpr std::string_view kFailuresFile = R"(  failures.jsonl
      Failed exports are recorded, deduplicated, in failures.jsonl in the
      destination directory; see retry-failed and failures.)";

constexpr std::string_view kSections[] = {"COMMON EXPORT FLAGS", "FILTERING AND SELECTION", "OUTPUT LAYOUT AND FORMAT",
                                          "MANIFESTS", "LOGGING AND FAILURES"};

constexpr std::string_view kTail = R"(CONFIGURATION
  Defaults are read from ~/.keepframe.toml, or from the file named by the
  KEEPFRAME_CONFIG environment variable (which must then name an existing
  file). Keys are the long flag names without leading dashes, for example:

    size = 2048
    quality = 90
    concurrency = 4
    manifest = "sqlite"
    sort = "newest"
    retry = 2
    log = true
    sidecar = "xmp"
    reverse-geocode = true

  Command-line flags override configuration values. A key applies to every
  command that has the option; a value it does not accept is reported with
  the file, the line and the key.

  On Linux the photo library is the folder named by the KEEPFRAME_LIBRARY
  environment variable (default ~/Pictures).

EXAMPLES
  keepframe albums
  keepframe photos --album-id "Summer 2024"
  keepframe export --album-id "Summer 2024" --out ~/Backup/Summer --size 2048 --quality 90
  keepframe export --album-id "Summer 2024" --out ~/Backup/Favorites --only-favorites
  keepframe export --album-id "Summer 2024" --out ~/Backup/Originals --originals --retry 3
  keepframe backup-all --out ~/Backup/Photos --manifest sqlite --log --concurrency 8
  keepframe backup-all --out ~/Backup/Photos --dry-run --json
  keepframe backup-all --out ~/Backup/Photos --exclude-album "Screenshots*" --exclude-album "Temp"
  keepframe backup-all --out ~/Backup/Photos --since 2024-01-01 --date-template YYYY/MM/DD
  keepframe report --out ~/Backup/Photos
  keepframe diff --album-id "Summer 2024" --out ~/Backup/Summer
  keepframe verify --out ~/Backup/Photos
  keepframe retry-failed --out ~/Backup/Photos

EXIT CODES
  0  Success.
  1  Error, invalid arguments, or runtime failure.
  2  Partial failure, missing diff entries, or verify failures.
  3  Photos access denied.
  130  Interrupted (Ctrl-C or SIGTERM) before the run finished; run it again.

PERMISSIONS
  keepframe needs to read the library folder and everything below it. When
  it cannot (the folder is missing, is not a directory, or may not be
  listed), the commands that read the library stop with exit code 3 and name
  the folder and the reason: point KEEPFRAME_LIBRARY at a directory this user
  can read.)";

// `text` broken into lines of at most kWidth columns, each indented by
// `indent` blanks.
std::string wrap(std::string_view text, size_t indent) {
  std::string out;
  size_t column = 0;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    if (column > indent && column + 1 + word.size() > kWidth) {
      out += '\n';
      column = 0;
    }
    if (column == 0) {
      out.append(indent, ' ');
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

// The help of one option: its name and placeholder, then what it does and
// its default.
std::string optionEntry(const OptionSpec& option) {
  std::string head = "  ";
  if (option.shortName != 0) head += std::string("-") + option.shortName + ", ";
  head += option.name;
  if (!option.placeholder.empty()) head += " " + std::string(option.placeholder);
  std::string text(option.help);
  if (option.kind == OptionKind::flag) {
    text += " Default: off.";
  } else if (!option.shownDefault.empty()) {
    text += " Default: " + std::string(option.shownDefault) + ".";
  } else if (!option.def.empty()) {
    text += " Default: " + std::string(option.def) + ".";
  }
  return head + "\n" + wrap(text, 6);
}

std::string usageSection() {
  std::string text = "USAGE\n";
  for (const CommandSpec& command : commandSpecs()) {
    for (std::string_view line : command.usage) text += "  keepframe " + std::string(line) + "\n";
  }
  text += "  keepframe " + std::string(kVersionLine) + "\n";
  text += "  keepframe " + std::string(kHelpLine);
  return text;
}

std::string commandsSection() {
  std::string text = "COMMANDS";
  for (const CommandSpec& command : commandSpecs()) {
    text += "\n    keepframe " + std::string(command.usage.front()) + "\n" + wrap(command.summary, 6);
  }
  text += "\n    keepframe version\n      Print the version.";
  text += "\n    keepframe help [command]\n      Print this help, or one command's.";
  return text;
}

// The export commands' options under `section`, each once.
std::string flagSection(std::string_view section) {
  std::string text(section);
  std::vector<std::string_view> listed;
  for (std::string_view word : {"export", "backup-all"}) {
    for (const OptionSpec& option : findCommandSpec(word)->options) {
      if (option.section != section || std::count(listed.begin(), listed.end(), option.name) > 0) continue;
      listed.push_back(option.name);
      text += "\n" + optionEntry(option);
    }
  }
  return text;
}

std::string buildUsage() {
  std::string text = "keepframe - back up and verify a photo library\n\n";
  text += std::string(kDescription) + "\n\n" + usageSection() + "\n\n" + commandsSection();
  for (std::string_view section : kSections) {
    text += "\n\n" + flagSection(section);
    if (section == "LOGGING AND FAILURES") text += "\n" + std::string(kFailuresFile);
  }
  return text + "\n\n" + std::string(kTail);
}

const char* kHelpHint = "Run 'keepframe help <command>' for one command's options, 'keepframe help' for all.\n";

}  // namespace

const std::string& usageText() {
  static const std::string text = buildUsage();
  return text;
}

void usage(std::ostream& out) { out << usageText() << "\n"; }

void shortUsage(std::ostream& out) { out << usageSection() << "\n\n" << kHelpHint; }

void commandUsage(const CommandSpec& command, std::ostream& out) {
  out << "usage:\n";
  for (std::string_view line : command.usage) out << "  keepframe " << line << "\n";
  out << "Run 'keepframe help " << command.word << "' for its options.\n";
}

void commandHelp(const CommandSpec& command, std::ostream& out) {
  out << "USAGE\n";
  for (std::string_view line : command.usage) out << "  keepframe " << line << "\n";
  out << "\n" << wrap(command.summary, 2) << "\n";
  if (command.options.empty()) return;
  out << "\nOPTIONS\n";
  for (const OptionSpec& option : command.options) out << optionEntry(option) << "\n";
}

}  // namespace keepframe
