#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "base/options.h"
#include "cli/option_words.h"
#include "cli/usage.h"
#include "support/fakes/fake_bridge.h"

namespace keepframe {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome runWords(const std::vector<std::string>& args) {
  testing::FakeBridge bridge;
  std::ostringstream out, err;
  int code = run(args, out, err, bridge);
  return {code, out.str(), err.str()};
}

const std::string usageLine = std::string(usageText) + "\n";

TEST(Dispatch, NoArgumentsPrintsUsageOnStderrAndFails) {
  Outcome o = runWords({});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, usageLine);
}

TEST(Dispatch, HelpSpellingsPrintUsageOnStderrAndSucceed) {
  for (const char* word : {"help", "-h", "--help"}) {
    Outcome o = runWords({word, "extra"});
    EXPECT_EQ(o.code, 0) << word;
    EXPECT_EQ(o.out, "") << word;
    EXPECT_EQ(o.err, usageLine) << word;
  }
}

TEST(Dispatch, VersionSpellingsPrintVersionOnStdout) {
  for (const char* word : {"version", "-v", "--version"}) {
    Outcome o = runWords({word, "--json"});
    EXPECT_EQ(o.code, 0) << word;
    EXPECT_EQ(o.out, "0.10.0\n") << word;
    EXPECT_EQ(o.err, "") << word;
  }
}

TEST(Dispatch, UnknownWordsAreReportedWithUsage) {
  // Words are matched whole and case-sensitively; nothing before the command
  // word is interpreted.
  for (const char* word : {"HELP", "-help", "--json", "Albums", "backup", ""}) {
    Outcome o = runWords({word, "status"});
    EXPECT_EQ(o.code, 1) << word;
    EXPECT_EQ(o.out, "") << word;
    EXPECT_EQ(o.err, "unknown command: " + std::string(word) + "\n" + usageLine) << word;
  }
}

TEST(Dispatch, AnUnusableConfigurationStopsCommandsThatReadOptions) {
  setenv("KEEPFRAME_CONFIG", "/dev/zero", 1);
  resetConfig();
  Outcome status = runWords({"status", "--out", "/nonexistent/backup"});
  Outcome failures = runWords({"failures", "list", "--out", "/nonexistent/backup"});
  Outcome version = runWords({"version"});
  Outcome help = runWords({"help"});
  setenv("KEEPFRAME_CONFIG", "/nonexistent/keepframe-test.toml", 1);
  resetConfig();

  for (const Outcome& o : {status, failures}) {
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: configuration file /dev/zero is not a regular file\n");
  }
  // Words that read no options need no configuration.
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "0.10.0\n");
  EXPECT_EQ(help.code, 0);
}

TEST(Dispatch, ASwitchGivenAValueIsAnError) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"backup-all", "--out", "/nonexistent/b", "--dry-run=yes"},
       "error: --dry-run takes no value, got \"--dry-run=yes\"\n"},
      {{"status", "--out=/nonexistent/b", "--json=false"}, "error: --json takes no value, got \"--json=false\"\n"},
      {{"verify", "--out", "/nonexistent/b", "--sidecar=xmp"},
       "error: --sidecar takes no value, got \"--sidecar=xmp\"\n"},
      {{"retry-failed", "--out", "/nonexistent/b", "--clear-on-success="},
       "error: --clear-on-success takes no value, got \"--clear-on-success=\"\n"},
  };
  for (const Case& c : cases) {
    Outcome o = runWords(c.args);
    EXPECT_EQ(o.code, 1) << c.args.back();
    EXPECT_EQ(o.out, "") << c.args.back();
    EXPECT_EQ(o.err, c.err);
  }
  // The value of an option is never taken for a switch, and a switch's
  // name inside a value option's value is no switch.
  Outcome titled = runWords({"diff", "--album-id", "--dry-run=x", "--out", "/nonexistent/b"});
  EXPECT_EQ(titled.err.find("takes no value"), std::string::npos) << titled.err;
}

TEST(OptionWords, EveryOptionOfTheUsageTextBelongsToACommand) {
  std::set<std::string> known;
  for (const char* command : {"photos", "export", "backup-all", "report", "status", "diff", "verify", "manifest",
                              "cleanup", "doctor", "retry-failed", "failures", "sidecar"}) {
    const OptionWords& words = optionWordsOf(command);
    EXPECT_FALSE(words.switches.empty() && words.values.empty()) << command;
    for (std::string_view w : words.switches) known.emplace(w);
    for (std::string_view w : words.values) known.emplace(w);
  }
  EXPECT_TRUE(optionWordsOf("albums").values.empty());
  std::string text = usageText;
  for (size_t at = text.find("\n  --"); at != std::string::npos; at = text.find("\n  --", at + 1)) {
    std::string flag = text.substr(at + 3, text.find_first_of(" \n", at + 3) - at - 3);
    EXPECT_TRUE(known.count(flag)) << flag;
  }
}

TEST(Usage, HasEverySectionInOrderAndTheFixedTexts) {
  std::string text = usageText;
  EXPECT_EQ(text.rfind("keepframe - back up and verify a photo library\n\n", 0), 0u);
  EXPECT_NE(text.back(), '\n');
  size_t last = 0;
  for (const char* section : {"DESCRIPTION", "USAGE", "COMMANDS", "COMMON EXPORT FLAGS", "FILTERING AND SELECTION",
                              "OUTPUT LAYOUT AND FORMAT", "MANIFESTS", "LOGGING AND FAILURES", "CONFIGURATION",
                              "EXAMPLES", "EXIT CODES", "PERMISSIONS"}) {
    size_t at = text.find("\n\n" + std::string(section) + "\n  ");
    ASSERT_NE(at, std::string::npos) << section;
    EXPECT_GT(at, last) << section;
    last = at;
  }
  EXPECT_NE(text.find("EXIT CODES\n"
                      "  0  Success.\n"
                      "  1  Error, invalid arguments, or runtime failure.\n"
                      "  2  Partial failure, missing diff entries, or verify failures.\n"
                      "  3  Photos access denied.\n"
                      "  130  Interrupted (Ctrl-C or SIGTERM) before the run finished; run it again.\n"),
            std::string::npos);
  // On Linux the library is a folder: the text says which, and what to
  // check when it cannot be read; nothing about another platform's settings.
  EXPECT_NE(text.find("KEEPFRAME_LIBRARY environment variable, or ~/Pictures"), std::string::npos);
  EXPECT_NE(text.find("PERMISSIONS\n  keepframe needs to read the library folder"), std::string::npos);
  for (const char* elsewhere : {"macOS", "PhotoKit", "Apple", "System Settings", "darwin"}) {
    EXPECT_EQ(text.find(elsewhere), std::string::npos) << elsewhere;
  }
}

TEST(Usage, DocumentsEveryExportFlagWithItsDefault) {
  std::string text = usageText;
  const char* flagsWithDefaults[][2] = {
      {"--size", "Default: 1024."},         {"--quality", "Default: 85."},
      {"--concurrency", "Default: 3."},     {"--retry", "Default: 0."},
      {"--media", "Default: photos."},      {"--sort", "Default: oldest."},
      {"--format", "Default: jpeg."},       {"--sidecar", "Default: none."},
      {"--xmp-privacy", "Default: keep."},  {"--xmp-keywords", "Default: album-path."},
      {"--xmp-rating", "Default: favorite."}, {"--manifest", "Default: jsonl."},
      {"--checksum", "Default: none."},
  };
  for (auto& [flag, def] : flagsWithDefaults) {
    size_t entry = text.find("\n  " + std::string(flag) + " ");
    ASSERT_NE(entry, std::string::npos) << flag;
    size_t next = text.find("\n  --", entry + 1);
    EXPECT_NE(text.substr(entry, next - entry).find(def), std::string::npos) << flag;
  }
  for (const char* flag : {"--out", "--album-id", "--originals", "--dry-run", "--json", "--verify",
                           "--only-favorites", "--include-videos", "--since", "--exclude-album", "--min-size",
                           "--max-size", "--date-template", "--reverse-geocode", "--metadata-only", "--no-manifest",
                           "--log"}) {
    EXPECT_NE(text.find("\n  " + std::string(flag)), std::string::npos) << flag;
  }
  EXPECT_NE(text.find(R"({"exported":N,"failed":N,"total":N})"), std::string::npos);
}

}  // namespace
}  // namespace keepframe
