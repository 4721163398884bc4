/*
 * Tests that decodeJson and JsonParser turn JSON text into a Sample through the readJson overload
 * below. That overload chains one JsonObjectReader::read per field and ends with finish. Passing
 * cases check that known keys fill their fields in any order and among unknown keys, and that
 * missing or null values leave the defaults. Failing cases check that wrong types, integer
 * overflow and malformed text give an error whose message is not empty and names the field. One
 * JsonParser is also reused across several parses.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

// Covers each value kind the reader is tested with: string, 64-bit integer, double, boolean,
// string array and optional string. The defaults show what a missing or null value leaves behind.
struct Sample {
  std::string name;
  int64_t count = 0;
  double ratio = 0;
  bool flag = false;
  std::vector<std::string> tags;
  std::optional<std::string> note;
};

// decodeJson<Sample> reaches this overload. Each read binds one key to one field, and the Result
// returned by finish is what the tests see as success or error.
Result<void> readJson(const JsonValue& v, Sample& out) {
  return JsonObjectReader(v)
      .read("name", out.name)
      .read("count", out.count)
      .read("ratio", out.ratio)
      .read("flag", out.flag)
      .read("tags", out.tags)
      .read("note", out.note)
      .finish();
}

TEST(JsonReader, ReadsFieldsAndIgnoresUnknownKeys) {
  // ratio is written as the integer 2 yet read into a double, and extra holds a nested object and
  // array that must be passed over without error.
  auto s = decodeJson<Sample>(
      R"({"name":"a","count":3,"ratio":2,"flag":true,"tags":["x","y"],"note":"n","extra":{"deep":[1]}})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->name, "a");
  EXPECT_EQ(s->count, 3);
  EXPECT_EQ(s->ratio, 2.0);
  EXPECT_TRUE(s->flag);
  EXPECT_EQ(s->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(s->note, "n");
}

// Objects of many fields, in any order, read the same as small ones; a
// reader holds the first few dozen fields itself and the rest elsewhere.
TEST(JsonReader, ObjectsOfManyFieldsInAnyOrder) {
  // Paddings 31, 32 and 33 sit on either side of one count, with 0 and 200 as the ends. For
  // example, padding 33 puts 33 pad keys between the first two known fields and the last four.
  for (int padding : {0, 31, 32, 33, 200}) {
    std::string text = R"({"note":"n","tags":["t"])";
    for (int i = 0; i < padding; ++i) text += ",\"pad" + std::to_string(i) + "\":" + std::to_string(i);
    text += R"(,"flag":true,"ratio":0.5,"count":7,"name":"last"})";
    auto s = decodeJson<Sample>(text);
    ASSERT_TRUE(s) << padding << ": " << s.error().message;
    EXPECT_EQ(s->name, "last") << padding;
    EXPECT_EQ(s->count, 7) << padding;
    EXPECT_EQ(s->ratio, 0.5) << padding;
    EXPECT_TRUE(s->flag) << padding;
    EXPECT_EQ(s->tags, std::vector<std::string>{"t"}) << padding;
    EXPECT_EQ(s->note, "n") << padding;
  }
}

TEST(JsonReader, MissingAndNullLeaveFieldsEmpty) {
  // Null for a string, an array and an optional all read as absent and leave the defaults in
  // place.
  auto s = decodeJson<Sample>(R"({"name":null,"tags":null,"note":null})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->name, "");
  EXPECT_TRUE(s->tags.empty());
  EXPECT_FALSE(s->note.has_value());
  // A document that is just null is accepted as well.
  EXPECT_TRUE(decodeJson<Sample>("null"));
}

TEST(JsonReader, RejectsWrongTypesAndMalformedText) {
  // Each text fails for one reason: a fraction or a string where an integer belongs, a number
  // where a string or bool belongs, a string where an array belongs, an integer above the int64
  // range, a top-level array, truncated text, empty text, or a trailing comma.
  for (const char* text : {R"({"count":1.5})", R"({"count":"3"})", R"({"name":3})", R"({"flag":1})",
                           R"({"tags":"x"})", R"({"count":18446744073709551615})", "[1]", "{", "", "{\"a\":1,}"}) {
    auto s = decodeJson<Sample>(text);
    EXPECT_FALSE(s) << text;
    if (!s) {
      EXPECT_FALSE(s.error().message.empty());
    }
  }
}

TEST(JsonReader, ErrorNamesTheField) {
  auto s = decodeJson<Sample>(R"({"count":"3"})");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("count"), std::string::npos) << s.error().message;
}

TEST(JsonReader, ParserCanBeReused) {
  // One parser parses three documents in turn, and each result must hold only its own count.
  JsonParser parser;
  for (int i = 0; i < 3; ++i) {
    auto v = parser.parse("{\"count\":" + std::to_string(i) + "}");
    ASSERT_TRUE(v);
    Sample s;
    ASSERT_TRUE(readJson(*v, s));
    EXPECT_EQ(s.count, i);
  }
}

}  // namespace
}  // namespace keepframe
