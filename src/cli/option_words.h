#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace keepframe {

// The option words one command reads: switches, which are on when present,
// and options that take a value.
struct OptionWords {
  std::vector<std::string_view> switches;
  std::vector<std::string_view> values;
};

// The options of a command word; empty for a word that reads none.
const OptionWords& optionWordsOf(std::string_view command);

// A switch written with a value ("--dry-run=yes") is an error: it would
// otherwise be silently ignored. The value of an option that takes one is
// never looked at, whatever it looks like.
std::optional<Error> checkSwitchValues(std::string_view command, const std::vector<std::string>& args);

}  // namespace keepframe
