/*
 * Tests how options are looked up. parseConfig reads a small TOML-like key/value subset, and the
 * flag helpers (flagVal, flagValWithDefault, flagVals, hasFlag) take the command line first, then
 * the configuration file, then a default. The OptionsTest fixture writes a configuration file
 * through useConfig. resetConfig is called after the environment or file changes so that later
 * lookups see the change, and configError records a named file that is absent. optionProblem
 * prefixes a message with file, line and key when the failing value came from the file, and
 * scanInt and parseStrictInt cover lenient and strict integer parsing.
 */
#include "base/options.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/config_file.h"

namespace keepframe {
namespace {

// Points the configuration at a file written by the test.
using OptionsTest = testing::ConfigFileTest;

TEST_F(OptionsTest, ConfigFileSubsetOfToml) {
  // Comments, section headers, blank lines and lines without '=' are skipped. Keys and values are
  // trimmed, a trailing \r is dropped, and single or double quotes around a value are removed.
  auto values = parseConfig("# comment\n[section]\nquality = '90'\nmanifest=\"sqlite\"\r\n  \njunk line\n");
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"quality", "90"}, {"manifest", "sqlite"}}));
}

TEST_F(OptionsTest, ConfigValuesKeepInlineCommentsAndLaterLinesWin) {
  // A # after a value stays part of the value, and a repeated key keeps its last value. A line
  // with nothing after '=' gives an empty string, and one with nothing before it gives an empty
  // key. Quote characters are stripped from each end: here one double and one single at the start,
  // and one single and two doubles at the end, leaving mixed.
  auto values = parseConfig("sort = newest # comment\nsize = 1\nsize = 2\nkey = \"'mixed'\"\"\nempty =\n= x\n");
  EXPECT_EQ(values["sort"], "newest # comment");
  EXPECT_EQ(values["size"], "2");
  EXPECT_EQ(values["key"], "mixed");
  EXPECT_EQ(values["empty"], "");
  EXPECT_EQ(values[""], "x");
}

TEST_F(OptionsTest, CommandLineWinsOverConfigAndLastArgumentFallsBack) {
  useConfig("quality = 90\n");
  // A value on the command line wins over the file's 90, which wins over the default 85. A flag
  // with no following value falls back to the file, and of two occurrences the first is used.
  EXPECT_EQ(flagValWithDefault({"--quality", "95"}, "--quality", "85"), "95");
  EXPECT_EQ(flagValWithDefault({"--quality"}, "--quality", "85"), "90");
  EXPECT_EQ(flagValWithDefault({"--quality", "1", "--quality", "2"}, "--quality", "85"), "1");
  EXPECT_EQ(flagValWithDefault({}, "--size", "1024"), "1024");
  // The value after the option is taken whatever it looks like.
  EXPECT_EQ(flagVal({"--out", "--json"}, "--out"), "--json");
}

TEST_F(OptionsTest, ValuesWrittenWithAnEqualsSign) {
  useConfig("quality = 90\n");
  struct Case {
    Args args;
    std::string want;
  };
  // An '=' form must match the option word exactly up to the '=', so --quality-x and --qualit fall
  // back to the file's 90.
  const Case cases[] = {
      {{"--quality=95"}, "95"},
      {{"--quality="}, ""},  // given, and empty: the option's own check reports it
      {{"--quality=a=b"}, "a=b"},
      {{"--quality=1", "--quality", "2"}, "1"},  // the first occurrence wins, whatever its form
      {{"--quality", "2", "--quality=1"}, "2"},
      {{"--quality-x=1"}, "90"},                 // another option's word
      {{"--qualit=1"}, "90"},
      {{"--out", "--quality=7"}, "7"},           // not classified: a value elsewhere still counts
  };
  for (const Case& c : cases) EXPECT_EQ(flagValWithDefault(c.args, "--quality", "85"), c.want) << c.args[0];
  // flagVals collects each occurrence in order, in both forms, including an empty value after '='.
  EXPECT_EQ(flagVals({"--exclude-album=a*", "--exclude-album", "b", "--exclude-album="}, "--exclude-album"),
            (std::vector<std::string>{"a*", "b", ""}));
}

TEST_F(OptionsTest, EmptyConfigValueCountsAsUnset) {
  // out = with nothing after it gives an empty value, which is treated as an unset key, so the
  // default def is returned.
  useConfig("out =\n");
  EXPECT_EQ(flagValWithDefault({}, "--out", "def"), "def");
}

TEST_F(OptionsTest, BooleanFlags) {
  // From the file, yes and 1 turn a flag on here, while True and on do not. On the command line a
  // flag counts wherever it stands, even right after --out, and matching is case-sensitive.
  useConfig("dry-run = yes\nlog = True\nverify = 1\njson = on\n");
  EXPECT_TRUE(hasFlag({}, "--dry-run"));
  EXPECT_FALSE(hasFlag({}, "--log"));
  EXPECT_TRUE(hasFlag({}, "--verify"));
  EXPECT_FALSE(hasFlag({}, "--json"));
  EXPECT_TRUE(hasFlag({"--out", "--json"}, "--json"));
  EXPECT_FALSE(hasFlag({"--JSON"}, "--json"));
}

TEST_F(OptionsTest, RepeatedValuesIgnoreConfig) {
  useConfig("exclude-album = Hidden\n");
  // The trailing --exclude-album has no value and x does not follow the option, so only a* and b
  // are kept. The file's Hidden is not used even when the command line gives nothing.
  EXPECT_EQ(flagVals({"--exclude-album", "a*", "x", "--exclude-album", "b", "--exclude-album"}, "--exclude-album"),
            (std::vector<std::string>{"a*", "b"}));
  EXPECT_TRUE(flagVals({}, "--exclude-album").empty());
}

TEST_F(OptionsTest, ANamedConfigFileThatIsMissingIsAnErrorAndGivesNoValues) {
  // A missing file named by KEEPFRAME_CONFIG leaves no values and sets configError, unlike an
  // absent default file.
  setenv("KEEPFRAME_CONFIG", (dir / "absent.toml").c_str(), 1);
  resetConfig();
  EXPECT_EQ(configValue("--size"), "");
  EXPECT_TRUE(loadConfigFile().empty());
  ASSERT_TRUE(configError().has_value());
  EXPECT_EQ(configError()->message,
            "configuration file " + (dir / "absent.toml") + " named by KEEPFRAME_CONFIG does not exist");
}

TEST_F(OptionsTest, TheDefaultConfigFileMayBeAbsent) {
  const char* home = std::getenv("HOME");
  // HOME is saved and later set back because the test points it at the scratch directory to
  // control where .keepframe.toml is looked for.
  const std::string savedHome = home ? home : "";
  unsetenv("KEEPFRAME_CONFIG");
  setenv("HOME", dir.path().c_str(), 1);
  resetConfig();
  EXPECT_FALSE(configError().has_value());
  EXPECT_EQ(configValue("--size"), "");
  dir.write(".keepframe.toml", "size = 640\n");
  resetConfig();
  EXPECT_EQ(configValue("--size"), "640");
  setenv("HOME", savedHome.c_str(), 1);
}

// A bad value from the file is reported with where it was written; one from
// the command line as it always was.
TEST_F(OptionsTest, OptionProblemsNameTheFileLineAndKeyOfAConfiguredValue) {
  useConfig("# keepframe\nsize = 2048\n\nquality = 500\nsort =\n");
  const std::string file = dir / "config.toml";
  EXPECT_EQ(optionProblem({}, "--quality", "--quality must be 1-100, got \"500\""),
            file + " line 4, key quality: --quality must be 1-100, got \"500\"");
  // When the command line supplies the value, in either form, the message passes through
  // unchanged. The same holds for an option the file does not mention.
  EXPECT_EQ(optionProblem({"--quality", "101"}, "--quality", "bad"), "bad");
  EXPECT_EQ(optionProblem({"--quality=101"}, "--quality", "bad"), "bad");
  // An empty value is no value: the default was what failed.
  EXPECT_EQ(optionProblem({}, "--sort", "bad"), "bad");
  EXPECT_EQ(optionProblem({}, "--media", "bad"), "bad");
}

TEST(ScanInt, ReadsLikeScanfDecimal) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // scanInt skips leading spaces and tabs, accepts one sign and reads digits up to the first
  // non-digit. It gives a value only within 32-bit int range. Leading zeros do not count toward
  // that range, as the 23 digits that give 12 show.
  for (const Case& c : {Case{"2048", 2048}, Case{"300px", 300}, Case{"  \t7", 7}, Case{"+5", 5}, Case{"-3", -3},
                        Case{"0", 0}, Case{"", std::nullopt}, Case{"px", std::nullopt}, Case{"- 3", std::nullopt},
                        // "%d" reads an int: beyond its range there is no value, rather
                        // than one narrowed on its way to the library.
                        Case{"2147483647", INT32_MAX}, Case{"2147483648", std::nullopt},
                        Case{"-2147483648", INT32_MIN}, Case{"-2147483649", std::nullopt},
                        Case{"4294967297", std::nullopt}, Case{"9223372036854775808", std::nullopt},
                        Case{"00000000000000000000012", 12}}) {
    EXPECT_EQ(scanInt(c.text), c.value) << c.text;
  }
}

TEST(ParseStrictInt, WholeTextMustBeTheNumber) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // parseStrictInt accepts only an optional sign followed by digits filling the whole text, within
  // int64. No spaces, fractions, trailing letters or lone sign are accepted.
  for (const Case& c : {Case{"2", 2}, Case{"+2", 2}, Case{"-1", -1}, Case{"2a", std::nullopt},
                        Case{" 2", std::nullopt}, Case{"", std::nullopt}, Case{"1.5", std::nullopt},
                        Case{"99999999999999999999", std::nullopt}, Case{"9223372036854775807", INT64_MAX},
                        Case{"9223372036854775808", std::nullopt}, Case{"-9223372036854775808", INT64_MIN},
                        Case{"-9223372036854775809", std::nullopt}, Case{"+", std::nullopt}}) {
    EXPECT_EQ(parseStrictInt(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace keepframe
