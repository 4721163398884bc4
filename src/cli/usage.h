#pragma once

#include <ostream>
#include <string>

#include "base/option_table.h"

namespace keepframe {

// The full usage text, without a trailing newline: `keepframe help`.
const std::string& usageText();

// Writes the full usage text and one newline.
void usage(std::ostream& out);
// Every command's synopsis and where to read more: what a bare `keepframe`
// or an unknown command word prints.
void shortUsage(std::ostream& out);
// One command's synopsis and where to read more, after a usage error.
void commandUsage(const CommandSpec& command, std::ostream& out);
// One command's synopsis, what it does and its options with their defaults.
void commandHelp(const CommandSpec& command, std::ostream& out);

}  // namespace keepframe
