#include "base/text.h"

#include "base/utf8.h"

namespace keepframe {
namespace {

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Size of the white-space code point that ends `text`, or 0.
size_t trailingSpaceSize(std::string_view text) {
  // A UTF-8 sequence is at most 4 bytes: try each possible start.
  for (size_t n = 1; n <= 4 && n <= text.size(); ++n) {
    Utf8Rune r = decodeUtf8(text.substr(text.size() - n));
    if (r.valid && r.size == n) return isWhiteSpace(r.code) ? n : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
  while (!text.empty()) {
    Utf8Rune r = decodeUtf8(text);
    if (!r.valid || !isWhiteSpace(r.code)) break;
    text.remove_prefix(r.size);
  }
  while (size_t n = trailingSpaceSize(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> nonBlankLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (true) {
    size_t end = content.find('\n');
    std::string_view line = trimWhiteSpace(content.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace keepframe
