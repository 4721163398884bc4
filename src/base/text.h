#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keepframe {

// The text without Unicode white space at either end (ASCII blanks, tabs
// and line ends, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
std::string_view trimWhiteSpace(std::string_view text);

// The pieces of `content` between "\n" characters, each trimmed of white
// space, blank pieces left out: how every JSON-lines file is read.
std::vector<std::string_view> nonBlankLines(std::string_view content);

// The text with upper-case letters of the Latin, Greek and Cyrillic
// alphabets made lower case, one letter for one: what names are compared
// by where a case-insensitive disk could take two of them for one. Bytes
// that are not UTF-8 stay as they are.
std::string foldCase(std::string_view text);

// "1 video", "2 videos": a count with the noun that agrees with it.
std::string counted(int64_t n, std::string_view one, std::string_view many);

}  // namespace keepframe
