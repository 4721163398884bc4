#include "base/quote.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace keepframe {

namespace {

// Characters that occupy no visible space or act as controls.
bool isPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x80) return true;
  if (c <= 0xA0 || c == 0xAD) return false;
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F) return false;
  if (c == 0x1680 || c == 0x180E) return false;
  if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return false;
  if ((c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF) return false;
  if ((c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  if (c >= 0xF0000) return false;                 // private use planes
  return true;
}

// C0, DEL and C1: the characters a terminal or a line reader acts on.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string listingField(std::string_view text) {
  bool plain = !text.starts_with('"');
  // A byte sequence that is not valid UTF-8 counts as no control character and leaves the field
  // plain; only valid C0, DEL or C1 runes force quoting.
  for (size_t i = 0; plain && i < text.size();) {
    Utf8Rune rune = decodeUtf8(text.substr(i));
    plain = !(rune.valid && isControl(rune.code));
    i += rune.size;
  }
  return plain ? std::string(text) : quote(text);
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    Utf8Rune rune = decodeUtf8(text.substr(i));
    // A byte that does not begin a valid rune is escaped on its own, and the scan resumes at the
    // very next byte.
    if (!rune.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    char32_t c = rune.code;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (isPrintable(c)) {
      out.append(text.substr(i, rune.size));
    } else {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
          } else if (c < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
          }
      }
    }
    i += rune.size;
  }
  out.push_back('"');
  return out;
}

}  // namespace keepframe
