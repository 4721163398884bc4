#pragma once

#include <string>
#include <string_view>

namespace keepframe {

// Double-quoted, escaped form of a value for messages (`got "x\ty"`):
// printable characters stay as they are, control and invisible characters
// become \n, \t, \x1b, \u200b ..., and bytes that are not UTF-8 become \xff.
std::string quote(std::string_view text);

}  // namespace keepframe
