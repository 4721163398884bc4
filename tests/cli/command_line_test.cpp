/*
 * Checks how parseCommandLine turns a command's argument words into the list the command receives.
 * It also checks which inputs are rejected with which exact message, when a help request overrides
 * an error, and how nearestWord picks a suggestion. Every case looks up its command's real spec
 * through findCommandSpec by command word.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

using Words = std::vector<std::string>;

// The expectation records a failure naming the word when no spec is found.
const CommandSpec& acceptedBy(std::string_view word) {
  const CommandSpec* command = findCommandSpec(word);
  EXPECT_NE(command, nullptr) << word;
  return *command;
}

TEST(CommandLine, AcceptedLinesReachTheCommandInTheLookupsSpelling) {
  struct Case {
    const char* command;
    Words args;
    Words want;
  };
  // Short options come back in their long spelling. "--name=value" words stay whole, repeated
  // options keep their order, and "--" itself is dropped.
  const Case cases[] = {
      {"cleanup", {"--out", "b", "-n"}, {"--out", "b", "--dry-run"}},
      {"backup-all", {"-q", "--size=2048", "--out", "b"}, {"--quiet", "--size=2048", "--out", "b"}},
      {"backup-all", {"--exclude-album", "a*", "--exclude-album=b"}, {"--exclude-album", "a*", "--exclude-album=b"}},
      // A value is taken whatever it looks like, unless it is an option.
      {"export", {"--retry", "-1", "--album-id", "-", "--since", "2024"}, {"--retry", "-1", "--album-id", "-", "--since", "2024"}},
      {"failures", {"list", "--out", "b"}, {"list", "--out", "b"}},
      {"manifest", {"repair", "--checksum", "sha256"}, {"repair", "--checksum", "sha256"}},
      // After "--" every word is a plain word.
      {"sidecar", {"inspect", "--json", "--", "-n.xmp"}, {"inspect", "--json", "-n.xmp"}},
      {"albums", {}, {}},
  };
  for (const Case& c : cases) {
    auto line = parseCommandLine(acceptedBy(c.command), c.args);
    ASSERT_TRUE(line.ok()) << c.command << ": " << line.error().message;
    EXPECT_EQ(line->args, c.want) << c.command;
    EXPECT_FALSE(line->help) << c.command;
  }
}

TEST(CommandLine, WhatACommandDoesNotUnderstandIsAnError) {
  struct Case {
    const char* command;
    Words args;
    const char* message;
  };
  // A suggestion is added only when a known option is spelled closely. A value option at the end,
  // or followed by another option or by "--", counts as missing its value.
  const Case cases[] = {
      {"cleanup", {"--out", "b", "--dryrun"}, R"(unknown option "--dryrun" for cleanup; did you mean --dry-run?)"},
      {"backup-all", {"--out", "b", "--dyr-run"}, R"(unknown option "--dyr-run" for backup-all; did you mean --dry-run?)"},
      {"export", {"--originls"}, R"(unknown option "--originls" for export; did you mean --originals?)"},
      {"verify", {"--out", "b", "--dry-run"}, R"(unknown option "--dry-run" for verify)"},
      {"status", {"--out", "b", "--sidecar=xmp"}, R"(unknown option "--sidecar" for status)"},
      {"cleanup", {"-x"}, R"(unknown option "-x" for cleanup)"},
      {"report", {"-n"}, R"(unknown option "-n" for report)"},
      {"albums", {"--out", "b"}, R"(unknown option "--out" for albums)"},
      {"backup-all", {"--out", "b", "--size"}, "--size needs a value <pixels>"},
      {"backup-all", {"--size", "--out", "b"}, "--size needs a value <pixels>"},
      {"backup-all", {"--out", "b", "--exclude-album", "-n"}, "--exclude-album needs a value <pattern>"},
      {"photos", {"--album-id", "--"}, "--album-id needs a value <id-or-title>"},
      {"cleanup", {"--dry-run=yes"}, R"(--dry-run takes no value, got "--dry-run=yes")"},
      {"cleanup", {"--out", "b", "stray"}, R"(unexpected argument "stray" for cleanup)"},
      {"tree", {"Summer"}, R"(unexpected argument "Summer" for tree)"},
      {"failures", {"list", "clear"}, R"(unexpected argument "clear" for failures)"},
      {"sidecar", {"inspect", "a.xmp", "b.xmp"}, R"(unexpected argument "b.xmp" for sidecar)"},
  };
  for (const Case& c : cases) {
    auto line = parseCommandLine(acceptedBy(c.command), c.args);
    ASSERT_FALSE(line.ok()) << c.command << " " << c.args.back();
    EXPECT_EQ(line.error().message, c.message);
  }
}

TEST(CommandLine, HelpWinsOverEverythingBeforeTheEndOfOptions) {
  // --help counts even after an unknown option, and even in the place where --size expects its
  // value.
  for (const Words& args : {Words{"--help"}, Words{"--bogus", "-h"}, Words{"--size", "--help"}}) {
    auto line = parseCommandLine(acceptedBy("backup-all"), args);
    ASSERT_TRUE(line.ok()) << args.back();
    EXPECT_TRUE(line->help) << args.back();
  }
  // After "--", "--help" is kept as a plain word and asks for nothing.
  auto worded = parseCommandLine(acceptedBy("sidecar"), {"inspect", "--", "--help"});
  ASSERT_TRUE(worded.ok());
  EXPECT_FALSE(worded->help);
  EXPECT_EQ(worded->args, (Words{"inspect", "--help"}));
}

TEST(CommandLine, NearestWordSuggestsOnlyCloseSpellings) {
  const std::vector<std::string_view> words = {"--dry-run", "--out", "--manifest"};
  EXPECT_EQ(nearestWord("--dryrun", words), "--dry-run");
  EXPECT_EQ(nearestWord("--manfiest", words), "--manifest");
  // One missing letter is close enough. "--json" is far from all three words, and an empty list
  // offers nothing.
  EXPECT_EQ(nearestWord("--ou", words), "--out");
  EXPECT_EQ(nearestWord("--json", words), "");
  EXPECT_EQ(nearestWord("--x", {}), "");
}

}  // namespace
}  // namespace keepframe
