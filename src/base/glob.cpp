/*
 * Matches shell-style patterns against whole names. The pattern is first compiled into tokens,
 * then run over the name while tracking which prefix lengths can be matched. Both strings are
 * decoded to code points, and each invalid byte gets its own value above the Unicode range.
 * compile returns nothing for a malformed pattern, and globMatch turns that into no match.
 */
#include "base/glob.h"

#include <optional>
#include <vector>

#include "base/utf8.h"

namespace keepframe {
namespace {

// Bytes that are not UTF-8 become values outside the code-point range, so
// they match only wildcards and never a literal.
constexpr char32_t kInvalidByteBase = 0x110000;

std::vector<char32_t> decodeAll(std::string_view text) {
  std::vector<char32_t> out;
  while (!text.empty()) {
    Utf8Rune r = decodeUtf8(text);
    // For example, a stray 0xFF byte becomes 0x1100FF.
    out.push_back(r.valid ? r.code : kInvalidByteBase + static_cast<unsigned char>(text[0]));
    text.remove_prefix(r.size);
  }
  return out;
}

struct Token {
  enum class Kind { Star, AnyOne, Literal, Class };
  explicit Token(Kind k, char32_t lit = 0) : kind(k), literal(lit) {}

  Kind kind;
  char32_t literal;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool matches(char32_t c) const {
    switch (kind) {
      case Kind::AnyOne:
        return c != U'/';
      case Kind::Literal:
        return c == literal;
      case Kind::Class: {
        bool in = false;
        // A character is in the class if it falls in any range, and the result is flipped when the
        // class is negated. A range whose low end is above its high end, such as [z-a], holds
        // nothing.
        for (auto [lo, hi] : ranges) in = in || (lo <= c && c <= hi);
        return in != negated;
      }
      case Kind::Star:
        break;
    }
    return false;
  }
};

// One end of a class range: a plain or backslash-escaped character; "-",
// "]" and the end of the pattern are not allowed here.
std::optional<char32_t> classChar(const std::vector<char32_t>& p, size_t& i) {
  // A ']' is refused as a range end, so "[]" and "[]a]" are malformed; a ']' inside a class has to
  // be written as "\]".
  if (i >= p.size() || p[i] == U'-' || p[i] == U']') return std::nullopt;
  if (p[i] == U'\\') {
    ++i;
    if (i >= p.size()) return std::nullopt;
  }
  return p[i++];
}

std::optional<std::vector<Token>> compile(std::string_view pattern) {
  std::vector<char32_t> p = decodeAll(pattern);
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < p.size()) {
    char32_t c = p[i++];
    if (c == U'*') {
      tokens.emplace_back(Token::Kind::Star);
    } else if (c == U'?') {
      tokens.emplace_back(Token::Kind::AnyOne);
    } else if (c == U'\\') {
      if (i >= p.size()) return std::nullopt;
      tokens.emplace_back(Token::Kind::Literal, p[i++]);
    } else if (c == U'[') {
      Token t(Token::Kind::Class);
      if (i < p.size() && p[i] == U'^') {
        t.negated = true;
        ++i;
      }
      while (true) {
        // A ']' closes the class only after at least one range. Running past the end of the
        // pattern makes classChar fail, so an unclosed "[" is malformed.
        if (i < p.size() && p[i] == U']' && !t.ranges.empty()) {
          ++i;
          break;
        }
        auto lo = classChar(p, i);
        if (!lo) return std::nullopt;
        char32_t hi = *lo;
        // A '-' right after a character starts a range. "[a-]" fails because classChar refuses ']'
        // as the upper end.
        if (i < p.size() && p[i] == U'-') {
          ++i;
          auto h = classChar(p, i);
          if (!h) return std::nullopt;
          hi = *h;
        }
        t.ranges.emplace_back(*lo, hi);
      }
      tokens.push_back(std::move(t));
    } else {
      tokens.emplace_back(Token::Kind::Literal, c);
    }
  }
  return tokens;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
  auto tokens = compile(pattern);
  if (!tokens) return false;
  std::vector<char32_t> s = decodeAll(name);
  // reach[j]: the tokens so far can match exactly the first j characters.
  std::vector<bool> reach(s.size() + 1, false);
  reach[0] = true;
  for (const Token& t : *tokens) {
    std::vector<bool> next(s.size() + 1, false);
    for (size_t j = 0; j <= s.size(); ++j) {
      if (t.kind == Token::Kind::Star) {
        // next[j] holds when the star matches nothing (reach[j]), or when it extends a match
        // ending at j-1 by one character that is not '/'. For "a*" on "ab/c", next is true at 1
        // and 2 and false at 3 and 4.
        next[j] = reach[j] || (j > 0 && next[j - 1] && s[j - 1] != U'/');
      } else {
        // Every other token consumes exactly one character.
        next[j] = j > 0 && reach[j - 1] && t.matches(s[j - 1]);
      }
    }
    reach = std::move(next);
  }
  return reach[s.size()];
}

}  // namespace keepframe
