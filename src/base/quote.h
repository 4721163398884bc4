#pragma once

#include <string>
#include <string_view>

namespace keepframe {

// Double-quoted, escaped form of a value for messages (`got "x\ty"`):
// printable characters stay as they are, control and invisible characters
// become \n, \t, \x1b, \u200b ..., and bytes that are not UTF-8 become \xff.
std::string quote(std::string_view text);

// A text column of line-based output (tab-separated listings): as it is,
// unless a control character (a tab or line end among them) would break the
// line apart; then quoted as above. A text that begins with a double quote
// is quoted too, so that a column beginning with one always is quoted.
std::string listingField(std::string_view text);

}  // namespace keepframe
