#include "base/quote.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

TEST(ListingField, QuotesOnlyTextsThatWouldBreakTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"Trips", "Trips"},
      {"", ""},
      {"Été <2024> \"best\"", "Été <2024> \"best\""},
      {"a\\b", "a\\b"},
      {"\xff\xfe", "\xff\xfe"},              // not UTF-8, but nothing a line reader acts on
      {"zero\xe2\x80\x8bwidth", "zero\xe2\x80\x8bwidth"},  // invisible, not a control
      {"Trip\n2024", "\"Trip\\n2024\""},
      {"a\tb", "\"a\\tb\""},
      {"line\r", "\"line\\r\""},
      {"esc\x1b[2J", "\"esc\\x1b[2J\""},
      {"del\x7f", "\"del\\x7f\""},
      {"next\xc2\x85line", "\"next\\u0085line\""},  // C1 NEL
      {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
      {"\"quoted\"", "\"\\\"quoted\\\"\""},  // would read back as `quoted`
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(listingField(in), want) << in;
}

}  // namespace
}  // namespace keepframe
