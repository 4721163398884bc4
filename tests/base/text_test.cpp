#include "base/text.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\na\n", "a"},
      {"\xe3\x80\x80" "Tokyo\xc2\xa0", "Tokyo"},  // U+3000, U+00A0
      {"\xe2\x80\x83x\xe2\x80\xa8", "x"},         // U+2003, U+2028
      {"   ", ""},
      {"", ""},
      {"a\xff ", "a\xff"},                 // a bad byte is not white space
      {"\xe6\x97\xa5", "\xe6\x97\xa5"},    // U+65E5 ends in a byte that is not a space
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trimWhiteSpace(in), want) << in;
}

TEST(NonBlankLines, SplitsTrimsAndSkipsBlankLines) {
  std::vector<std::string_view> want = {"{\"a\":1}", "x", "last"};
  EXPECT_EQ(nonBlankLines("{\"a\":1}\n\n  \r\n  x \r\nlast"), want);
  EXPECT_TRUE(nonBlankLines("").empty());
  EXPECT_TRUE(nonBlankLines("\n\n").empty());
}

}  // namespace
}  // namespace keepframe
