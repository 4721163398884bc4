/*
 * Table tests of globMatch, which matches shell-style patterns against one name. `*` and `?` never
 * cross "/", and `?` takes one UTF-8 character. Brackets take ranges, `^` negation and backslash
 * escapes, and matching is case-sensitive. A malformed pattern matches nothing, and a byte that is
 * not valid UTF-8 is matched only by a wildcard.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

struct GlobCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(GlobMatch, FollowsShellPatternRules) {
  // "[/]" names a slash outright, though `*` and `?` never match one; a reversed range such as
  // "[z-a]" matches nothing.
  const GlobCase cases[] = {
      {"Temp*", "Temp", true},
      {"Temp*", "Temporary", true},
      {"Temp*", "My Temp", false},
      {"*", "", true},
      {"*", "a/b", false},
      {"a*/b", "abc/b", true},
      {"*a*[/]b", "aa/b", true},
      {"?", "é", true},
      {"?", "/", false},
      {"??", "é", false},
      {"a?c", "abc", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[xa-cz]", "z", true},
      {"[é-ë]", "ê", true},
      {"[\\]]", "]", true},
      {"[\\-]", "-", true},
      {"[z-a]", "m", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a]b", "a]b", true},
      {"a-b", "a-b", true},
      {"*.jpg", "x.JPG", false},
      {"2023 *", "2023 Summer", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(globMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(GlobMatch, MalformedPatternsMatchNothing) {
  // Each would match the name if it were well formed up to the fault.
  const GlobCase cases[] = {
      {"[abc", "[abc", false},
      {"Temp[", "Temp[", false},
      {"*[", "x", false},
      {"[]", "]", false},
      {"[]a]", "a", false},
      {"[-a]", "-", false},
      {"[a-]", "a", false},
      {"[a-", "a", false},
      {"[^]", "x", false},
      {"a\\", "a\\", false},
      {"[\\", "\\", false},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(globMatch(c.pattern, c.name)) << c.pattern << " vs " << c.name;
  }
}

TEST(GlobMatch, InvalidUtf8OnlyMatchesWildcards) {
  // One byte that is not valid UTF-8 counts as one character for `?`.
  EXPECT_TRUE(globMatch("a?", "a\xff"));
  EXPECT_TRUE(globMatch("a*", "a\xff\xfe"));
  EXPECT_FALSE(globMatch("a\xef\xbf\xbd", "a\xff"));  // U+FFFD is not the bad byte
}

}  // namespace
}  // namespace keepframe
