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

// The lower-case letter of an upper-case one; any other code point itself.
char32_t lowerLetter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1
  if (c == 0x178) return 0xFF;
  if (c == 0x17F) return 's';     // long s
  if (c == 0x212A) return 'k';    // Kelvin sign
  if (c == 0x212B) return 0xE5;   // Angstrom sign
  // Latin Extended-A pairs its letters upper, lower; from U+0139 to U+0148
  // and from U+0179 to U+017E the pairs begin on odd code points.
  // U+0130 (dotted I) is no letter's upper case there.
  if ((c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                  // Cyrillic Ѐ-Џ
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                  // Cyrillic А-Я
  return c;
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Rune r = decodeUtf8(text);
    if (r.valid) {
      appendUtf8(out, lowerLetter(r.code));
    } else {
      out.push_back(text[0]);
    }
    text.remove_prefix(r.size);
  }
  return out;
}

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

std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace keepframe
