#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Option lookups shared by every command. An option is a plain word found
// anywhere in the command's arguments, its value the next argument or
// written after it with "=" (--size 2048, --size=2048); when the command
// line does not give it, the configuration file (~/.keepframe.toml, or
// $KEEPFRAME_CONFIG) is consulted under the option's name without dashes.
namespace keepframe {

using Args = std::vector<std::string>;

// True when `name` is among the arguments, or the configuration value is
// exactly "true", "1" or "yes".
bool hasFlag(const Args& args, std::string_view name);
// The value of the first occurrence of `name` that has one (the argument
// after `name`, or the text after "name="); else the configuration value
// when not empty; else `def`.
std::string flagValWithDefault(const Args& args, std::string_view name, std::string_view def);
std::string flagVal(const Args& args, std::string_view name);
// flagValWithDefault with the option's default from the option table.
std::string optionValue(const Args& args, std::string_view name);
// Every value given for a repeatable option, in order; never configured.
std::vector<std::string> flagVals(const Args& args, std::string_view name);

// The configuration value for an option word ("--size" or "size").
std::string configValue(std::string_view flag);
// `problem` with the value of option `name`, said where the value came
// from: as it is when the command line gave it, prefixed with the
// configuration file, the line and the key when the file did.
std::string optionProblem(const Args& args, std::string_view name, std::string_view problem);
// Reads and parses the configuration file. A missing file is an empty
// configuration, and so, for the lookups, is one that cannot serve as a
// configuration (configError says why). A file named by KEEPFRAME_CONFIG
// must exist; only the default one may be absent.
std::map<std::string, std::string> loadConfigFile();
// Why the configuration file cannot be used: it is not a regular file (a
// directory, a FIFO, a device), it is larger than 1 MiB, or it cannot be
// read. None when it is fine or absent. Loads the configuration when no
// lookup has yet.
std::optional<Error> configError();
// Parses configuration text: key = value lines, "#" comments, quotes
// around values dropped.
std::map<std::string, std::string> parseConfig(std::string_view content);
// Forgets the loaded configuration so the next lookup reads the file again.
void resetConfig();

// Reads an integer the way scanf's "%d" does: leading blanks skipped, sign
// and digits taken, the rest ignored ("300px" -> 300). Absent when there are
// no digits or the value leaves the range of a 32-bit int, which "%d" reads
// into (a larger size would be narrowed on its way to the library).
std::optional<int64_t> scanInt(std::string_view text);
// The whole text must be a decimal integer with an optional sign, within
// the 64-bit range.
std::optional<int64_t> parseStrictInt(std::string_view text);

}  // namespace keepframe
