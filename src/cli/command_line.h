#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/option_table.h"

namespace keepframe {

// A command's arguments checked against its option table.
struct CommandLine {
  // The arguments in the spelling the lookups read: short options written
  // out (-n becomes --dry-run), "--" dropped, everything else as given.
  std::vector<std::string> args;
  bool help = false;  // -h or --help: the command's help, nothing else
};

// Reads the arguments after the command word. Anything the command would
// not understand is an error: an option it does not have (with the nearest
// of its own options suggested), a switch given a value, an option that
// needs a value and has none, more plain words than it takes.
Result<CommandLine> parseCommandLine(const CommandSpec& command, const std::vector<std::string>& args);

// The candidate closest to `word` by edit distance, when close enough to be
// what was meant; empty otherwise.
std::string_view nearestWord(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace keepframe
