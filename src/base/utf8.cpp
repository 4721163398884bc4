/*
 * Decodes and encodes UTF-8 one code point at a time, rejecting overlong forms, surrogates and
 * values above U+10FFFF by narrowing the range allowed for the second byte. isValidUtf8 and
 * toValidUtf8 walk a text with decodeUtf8, stepping by each rune's size; an invalid rune has size
 * 1, so toValidUtf8 writes one U+FFFD per bad byte.
 */
#include "base/utf8.h"

namespace keepframe {

Utf8Rune decodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1, true};

  size_t size;
  char32_t code;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    code = lead & 0x0F;
    // Below 0xA0 the sequence would be overlong: E0 9F BF would decode to U+07FF, which fits in
    // two bytes.
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    // F4 90 80 80 would decode to U+110000, past the last code point.
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return {};
  }
  // A truncated sequence fails here, before any continuation byte is read.
  if (text.size() < size) return {};
  for (size_t i = 1; i < size; ++i) {
    unsigned char c = at(i);
    unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (c < lo || c > hi) return {};
    code = (code << 6) | (c & 0x3F);
  }
  return {code, size, true};
}

// The byte count follows the code point's range: U+00E9 is below 0x800, so it becomes C3 A9.
void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    Utf8Rune rune = decodeUtf8(text.substr(i));
    if (!rune.valid) return false;
    i += rune.size;
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  // Valid text is copied whole, skipping the rune-by-rune rebuild.
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    Utf8Rune rune = decodeUtf8(text.substr(i));
    if (rune.valid) {
      out.append(text.substr(i, rune.size));
    } else {
      appendUtf8(out, 0xFFFD);
    }
    i += rune.size;
  }
  return out;
}

}  // namespace keepframe
