#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keepframe {

// One decoded code point. An invalid or truncated sequence decodes as
// {valid=false, size=1}, so a caller replaces each bad byte on its own.
struct Utf8Rune {
  char32_t code = 0;
  size_t size = 1;
  bool valid = false;
};

Utf8Rune decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t code);
// Whether the text is entirely valid UTF-8.
bool isValidUtf8(std::string_view text);

// The text with each byte that is not part of valid UTF-8 replaced by
// U+FFFD, as the JSON encoder does: for showing names read from disk.
std::string toValidUtf8(std::string_view text);

}  // namespace keepframe
