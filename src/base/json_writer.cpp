#include "base/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8.h"

namespace keepframe {

namespace {
constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
}

// Bytes that go out unchanged: printable ASCII other than the quote, the
// backslash and the HTML-sensitive characters. A table, because every byte
// of every string written goes through this test.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = true;
  for (unsigned char special : {'"', '\\', '<', '>', '&'}) plain[special] = false;
  return plain;
}();

constexpr bool isPlainByte(unsigned char byte) { return kPlainBytes[byte]; }

// Eight bytes at a time, the same test: ASCII, no control character, none
// of the five special characters. Each check is exact for the word as a
// whole (a borrow only spreads past a byte that already failed).
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

constexpr bool hasZeroByte(uint64_t word) { return ((word - kOnes) & ~word & kHighBits) != 0; }
constexpr bool hasByte(uint64_t word, unsigned char byte) { return hasZeroByte(word ^ (kOnes * byte)); }

constexpr bool isPlainWord(uint64_t word) {
  if ((word & kHighBits) != 0) return false;
  if (((word - kOnes * 0x20) & ~word & kHighBits) != 0) return false;  // a byte below 0x20
  return !hasByte(word, '"') && !hasByte(word, '\\') && !hasByte(word, '<') && !hasByte(word, '>') &&
         !hasByte(word, '&');
}

// The end of the run of plain bytes that starts at `i`.
size_t plainRunEnd(std::string_view text, size_t i) {
  for (uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (!isPlainWord(word)) break;
  }
  while (i < text.size() && isPlainByte(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  size_t i = plainRunEnd(text, 0);
  if (i == text.size()) {
    // Nothing to escape, as with nearly every key and value: one append.
    const size_t at = out.size();
    out.append(text.size() + 2, '"');
    if (!text.empty()) std::memcpy(out.data() + at + 1, text.data(), text.size());
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  out.append(text.data(), i);
  while (i < text.size()) {
    // Copy the longest run of plain bytes in one go.
    size_t run = plainRunEnd(text, i);
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendUnicodeEscape(out, byte);  // other controls and < > &
      }
      ++i;
      continue;
    }
    Utf8Rune rune = decodeUtf8(text.substr(i));
    if (!rune.valid) {
      out += "\\ufffd";
    } else if (rune.code == 0x2028 || rune.code == 0x2029) {
      appendUnicodeEscape(out, rune.code);
    } else {
      out.append(text.substr(i, rune.size));
    }
    i += rune.size;
  }
  out.push_back('"');
}

void appendJsonNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    // JSON has no spelling for these; null keeps the document readable.
    out += "null";
    return;
  }
  char buffer[64];
  double magnitude = std::fabs(number);
  bool scientific = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number,
                                 scientific ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  // Exponents are written without a leading zero: 1e-7, not 1e-07.
  size_t n = text.size();
  if (scientific && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    out.append(text.substr(0, n - 2));
    out.push_back(text[n - 1]);
    return;
  }
  out.append(text);
}

void JsonWriter::newline() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (level.count++ > 0) out_.push_back(',');
  if (style_ == Style::Pretty) newline();
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  stack_.push_back({true});
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  bool empty = stack_.back().count == 0;
  stack_.pop_back();
  if (style_ == Style::Pretty && !empty) newline();
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  stack_.push_back({false});
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  bool empty = stack_.back().count == 0;
  stack_.pop_back();
  if (style_ == Style::Pretty && !empty) newline();
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t number) {
  beforeValue();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, end);
  return *this;
}

JsonWriter& JsonWriter::unsignedInteger(uint64_t number) {
  beforeValue();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, end);
  return *this;
}

JsonWriter& JsonWriter::number(double number) {
  beforeValue();
  appendJsonNumber(out_, number);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool flag) {
  beforeValue();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

}  // namespace keepframe
