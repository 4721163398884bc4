#pragma once

namespace keepframe {

// Whether terminals draw the code point two columns wide: East Asian Wide
// and Fullwidth characters, which include the emoji presented as emoji
// (U+2705, U+274C, U+1F4F7 ...). U+303F is the one narrow code point of the
// CJK symbols block.
bool isWideCodePoint(char32_t c);

}  // namespace keepframe
