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

TEST(FoldCase, LowersLettersOfLatinGreekAndCyrillic) {
  const std::pair<const char*, const char*> cases[] = {
      {"Trip 2024", "trip 2024"},
      {"EXPORT.LOG", "export.log"},
      {"\xc3\x89t\xc3\xa9 \xc3\x96L", "\xc3\xa9t\xc3\xa9 \xc3\xb6l"},     // ÉTÉ ÖL -> été öl
      {"\xc3\x97\xc3\x9f", "\xc3\x97\xc3\x9f"},                          // × and ß have no pair
      {"\xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xbd\xc5\x92", "\xc5\x82\xc3\xb3" "d\xc5\xba \xc5\xbe\xc5\x93"},  // Łódź ŽŒ
      {"\xc4\xac\xc4\xb9\xc5\xb8", "\xc4\xad\xc4\xba\xc3\xbf"},        // ĬĹŸ -> ĭĺÿ
      {"\xc4\xb0", "\xc4\xb0"},                                         // İ folds to no single letter
      {"\xce\x91\xce\xa9\xce\xab", "\xce\xb1\xcf\x89\xcf\x8b"},        // ΑΩΫ -> αωϋ
      {"\xd0\x9c\xd0\xaf\xd0\x81", "\xd0\xbc\xd1\x8f\xd1\x91"},        // МЯЁ -> мяё
      {"\xe2\x84\xaa\xc5\xbf", "ks"},                                   // Kelvin sign, long s
      {"\xe6\x97\x85\xe8\xa1\x8c", "\xe6\x97\x85\xe8\xa1\x8c"},        // 旅行: no case
      {"A\xff" "B", "a\xff" "b"},                                               // a stray byte stays
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(foldCase(in), want) << in;
}

}  // namespace
}  // namespace keepframe
