/*
 * Tests encodeJson, encodeJsonLine and JsonWriter. It covers how strings are escaped, including
 * HTML-sensitive characters, line separators and invalid UTF-8, and how doubles take their
 * shortest round-trip text. It also covers how maps, optionals, integers and booleans come out,
 * and how a writer builds objects that omit empty fields or use a pretty two-space layout.
 * Table-driven cases use parameterized suites whose case names come from testing::caseName.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace keepframe {
namespace {

// One string case: the raw input bytes and the exact quoted JSON expected for them.
struct StringCase {
  std::string input;
  std::string json;
};

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, EscapesLikeTheOneEncoder) {
  EXPECT_EQ(encodeJson(GetParam().input), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonStringTest,
                         ::testing::Values(StringCase{"plain", "\"plain\""},
                                           StringCase{"<b> & </b>", "\"\\u003cb\\u003e \\u0026 \\u003c/b\\u003e\""},
                                           StringCase{"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
                                           StringCase{"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
                                           StringCase{std::string("nul\0x", 5), "\"nul\\u0000x\""},
                                           StringCase{"\x1f\x7f", "\"\\u001f\x7f\""},
                                           StringCase{"line\xe2\x80\xa8sep\xe2\x80\xa9", "\"line\\u2028sep\\u2029\""},
                                           StringCase{"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xb7",
                                                      "\"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xb7\""},
                                           StringCase{"bad\xff", "\"bad\\ufffd\""},
                                           StringCase{"trunc\xe2\x82", "\"trunc\\ufffd\\ufffd\""},
                                           StringCase{"overlong\xc0\xaf", "\"overlong\\ufffd\\ufffd\""},
                                           StringCase{"surrogate\xed\xa0\x80", "\"surrogate\\ufffd\\ufffd\\ufffd\""}),
                         [](const auto& info) { return testing::caseName(info.index, info.param.input); });

// Long texts are scanned eight bytes at a time: every byte that needs
// escaping must be caught wherever it falls in a word, next to plain bytes
// and to bytes that sit just above or below it.
TEST(JsonString, EscapesAreFoundAtEveryPositionOfLongTexts) {
  // Each special byte comes with its expected text. The list also holds bytes that must stay
  // unchanged (space, 0x7f, a two-byte letter), so the word scanner is checked for escaping too
  // much as well as too little.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"\"", "\\\""},      {"\\", "\\\\"},        {"<", "\\u003c"},   {">", "\\u003e"},
      {"&", "\\u0026"},      {"\n", "\\n"},          {"\x1f", "\\u001f"}, {std::string(1, '\0'), "\\u0000"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\\ufffd"}, {" ", " "},          {"\x7f", "\x7f"}};
  for (const auto& [special, escaped] : specials) {
    for (size_t at = 0; at < 20; ++at) {
      // The special sits after at copies of '!' and before 19 - at copies of '?', so the filler
      // always totals 19 bytes. With at running from 0 to 19, the special moves across three
      // eight-byte words; for example, at 8 starts it on the second word.
      std::string text = std::string(at, '!') + special + std::string(19 - at, '?');
      std::string want = "\"" + std::string(at, '!') + escaped + std::string(19 - at, '?') + "\"";
      EXPECT_EQ(encodeJson(text), want) << "byte " << at << " of " << want;
    }
  }
}

// One number case: a double and its expected JSON text.
struct NumberCase {
  double input;
  std::string json;
};

class JsonNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberTest, ShortestRoundTripForm) { EXPECT_EQ(encodeJson(GetParam().input), GetParam().json); }

// Plain decimal is used from 1e-6 up to 1e20 and exponent form outside that range, as 1e-7 and
// 1e21 show. 0.3 - 0.1 keeps the 17 significant digits it needs to read back equal, and NaN, which
// has no JSON form, becomes null.
INSTANTIATE_TEST_SUITE_P(Cases, JsonNumberTest,
                         ::testing::Values(NumberCase{0.1, "0.1"}, NumberCase{1e21, "1e+21"},
                                           NumberCase{1e20, "100000000000000000000"}, NumberCase{1e-7, "1e-7"},
                                           NumberCase{1e-6, "0.000001"}, NumberCase{123456789, "123456789"},
                                           NumberCase{-2.5, "-2.5"}, NumberCase{0, "0"},
                                           NumberCase{52.520008, "52.520008"}, NumberCase{1.5e300, "1.5e+300"},
                                           NumberCase{-1.25e-10, "-1.25e-10"},
                                           NumberCase{0.3 - 0.1, "0.19999999999999998"},
                                           NumberCase{std::numeric_limits<double>::quiet_NaN(), "null"}),
                         [](const auto& info) { return testing::caseName(info.index, info.param.json); });

TEST(JsonWriter, IntegersAndBooleans) {
  // -9007199254740993 is one past -2^53, which a double cannot hold exactly, so the integer must
  // be written from the int64 itself.
  EXPECT_EQ(encodeJson(int64_t{-9007199254740993}), "-9007199254740993");
  EXPECT_EQ(encodeJson(true), "true");
  EXPECT_EQ(encodeJson(std::optional<int>{}), "null");
}

TEST(JsonWriter, MapsComeOutSortedByKey) {
  std::map<std::string, int> m{{"b", 2}, {"a", 1}, {"B", 3}};
  // Keys sort by byte value, so uppercase B (0x42) comes before a and b.
  EXPECT_EQ(encodeJson(m), R"({"B":3,"a":1,"b":2})");
}

TEST(JsonWriter, FieldOmitEmptyLeavesOutEmptyValues) {
  JsonWriter w;
  // fieldOmitEmpty drops an empty string, zero, 0.0, false, an empty vector and an unset optional.
  // An optional holding an empty string is kept because the optional itself is set, and field
  // writes its value whatever it is.
  w.beginObject()
      .fieldOmitEmpty("s", std::string())
      .fieldOmitEmpty("i", 0)
      .fieldOmitEmpty("d", 0.0)
      .fieldOmitEmpty("b", false)
      .fieldOmitEmpty("v", std::vector<int>{})
      .fieldOmitEmpty("o", std::optional<std::string>{})
      .fieldOmitEmpty("kept", std::optional<std::string>{""})
      .field("always", std::string())
      .endObject();
  EXPECT_EQ(w.str(), R"({"kept":"","always":""})");
}

TEST(JsonWriter, PrettyUsesTwoSpacesAndKeepsEmptyContainersShort) {
  // Each nesting level indents two more spaces, and an empty array or object stays on one line as
  // [] or {}. A key followed by beginObject writes a nested object as that key's value.
  JsonWriter w(JsonWriter::Style::Pretty);
  w.beginObject()
      .field("a", 1)
      .field("list", std::vector<std::string>{"x", "y"})
      .field("empty", std::vector<int>{})
      .key("obj")
      .beginObject()
      .endObject()
      .endObject();
  EXPECT_EQ(w.str(), "{\n  \"a\": 1,\n  \"list\": [\n    \"x\",\n    \"y\"\n  ],\n  \"empty\": [],\n  \"obj\": {}\n}");
}

TEST(JsonWriter, JsonLineEndsInOneNewline) {
  // The compact form is followed by exactly one newline.
  EXPECT_EQ(encodeJsonLine(std::vector<int>{1, 2}), "[1,2]\n");
}

}  // namespace
}  // namespace keepframe
