#pragma once

#include <string_view>

namespace keepframe {

// Shell-style file-name pattern matching over the whole name: "*" matches
// any run of characters other than "/", "?" one character other than "/",
// "[a-z]" / "[^a-z]" one character from (or not from) a set, and "\" takes
// the next character literally. Characters are UTF-8 code points.
//
// A malformed pattern (unclosed "[", empty class, dangling "\" or "-")
// matches nothing, whatever the name.
bool globMatch(std::string_view pattern, std::string_view name);

}  // namespace keepframe
