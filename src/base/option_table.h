#pragma once

#include <string_view>
#include <vector>

// What each command accepts on its command line: its options (with their
// defaults, help lines and completion values), how many plain words it
// takes, and the lines of its synopsis. The parser, the usage text, the
// per-command help and the defaults the lookups fall back to all come from
// here, so adding an option to a command is one line in its table.
namespace keepframe {

enum class OptionKind {
  flag,      // on when present; takes no value
  value,     // takes one value: "--size 2048" or "--size=2048"
  repeated,  // takes one value each time it is given
};

struct OptionSpec {
  std::string_view name;  // "--size"
  OptionKind kind = OptionKind::flag;
  std::string_view placeholder;  // "<pixels>", shown after the name
  // What the lookups fall back to when neither the command line nor the
  // configuration file gives the option; empty for none.
  std::string_view def;
  // How the default reads in help when it is not simply `def` ("0 (no bound)").
  std::string_view shownDefault;
  std::string_view help;
  // The values a shell offers to complete; empty when any text will do.
  std::vector<std::string_view> choices;
  // The heading the option is listed under in the full usage text.
  std::string_view section;
  char shortName = 0;  // 'n' for -n
};

struct CommandSpec {
  std::string_view word;                 // what is typed after keepframe
  std::vector<std::string_view> usage;   // synopsis lines, without "keepframe "
  std::string_view summary;              // what the command does, one paragraph
  std::vector<OptionSpec> options;
  // How many plain words the command takes ("repair", a file name).
  int words = 0;
  // Reads options at all, so the configuration file matters.
  bool readsOptions = true;
};

// Every command, in the order the usage text lists them.
const std::vector<CommandSpec>& commandSpecs();
// The command typed as `word`, or null.
const CommandSpec* findCommandSpec(std::string_view word);
// The option `name` of `command`, or null.
const OptionSpec* findOption(const CommandSpec& command, std::string_view name);
// The default of an option word; the same for every command that has it.
std::string_view optionDefault(std::string_view name);

}  // namespace keepframe
