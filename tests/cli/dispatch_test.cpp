/*
 * Drives the top-level run() with argument words and checks its exit code and what it writes to
 * each stream. The cases cover the short usage on errors, help and version output, unknown-command
 * suggestions, configuration failures and switch-value errors. Each call gets a fresh FakeBridge
 * and string streams. The last two tests read usageText() directly, checking its section order,
 * its fixed texts and that every export flag is documented with its default.
 */
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "base/options.h"
#include "cli/usage.h"
#include "support/fakes/fake_bridge.h"
#include "support/config_file.h"

namespace keepframe {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Returns the exit code with the text captured from both streams.
Outcome runWords(const std::vector<std::string>& args) {
  testing::FakeBridge bridge;
  std::ostringstream out, err;
  int code = run(args, out, err, bridge);
  return {code, out.str(), err.str()};
}

// usageText() ends without a newline, as checked below, so printed usage is expected with one
// added.
const std::string usageLine = usageText() + "\n";

TEST(Dispatch, NoArgumentsPrintsTheShortUsageOnStderrAndFails) {
  Outcome o = runWords({});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  // rfind at position 0 checks that stderr begins with the USAGE synopsis.
  EXPECT_EQ(o.err.rfind("USAGE\n  keepframe albums [--json]\n  keepframe photos --album-id <id-or-title> [--json]\n", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("  keepframe status --out <dir> [--json]\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Run 'keepframe help <command>'"), std::string::npos) << o.err;
  // Short: the synopsis, not the whole manual.
  EXPECT_EQ(o.err.find("CONFIGURATION"), std::string::npos);
}

TEST(Dispatch, HelpSpellingsPrintTheUsageOnStdoutAndSucceed) {
  for (const char* word : {"help", "-h", "--help"}) {
    Outcome o = runWords({word});
    EXPECT_EQ(o.code, 0) << word;
    EXPECT_EQ(o.out, usageLine) << word;
    EXPECT_EQ(o.err, "") << word;
  }
}

TEST(Dispatch, HelpForOneCommandGoesToStdoutAndWinsOverMissingOptions) {
  const std::string cleanupHelp =
      "USAGE\n"
      "  keepframe cleanup --out <dir> [--manifest jsonl|sqlite] [--dry-run] [--json]\n"
      "\n"
      "  Remove files the manifest does not reference.\n"
      "\n"
      "OPTIONS\n"
      "  --out <dir>\n"
      "      Destination directory of the backup. Required.\n"
      "  --manifest <jsonl|sqlite>\n"
      "      Manifest format kept in the destination directory. Default: jsonl.\n"
      "  -q, --quiet\n"
      "      Print errors and the summary only. Default: off.\n"
      "  -n, --dry-run\n"
      "      List what would be removed and remove nothing. Default: off.\n"
      "  --json\n"
      "      Print the result as JSON on standard output. Default: off.\n";
  // The last spelling shows help winning even over an unknown option.
  const std::vector<std::vector<std::string>> spellings = {
      {"help", "cleanup"}, {"cleanup", "--help"}, {"cleanup", "-h"}, {"cleanup", "--bogus", "--help"}};
  for (const auto& words : spellings) {
    Outcome o = runWords(words);
    EXPECT_EQ(o.code, 0) << words.back();
    EXPECT_EQ(o.out, cleanupHelp) << words.back();
    EXPECT_EQ(o.err, "") << words.back();
  }
  // backup-all requires --out, yet asking for its help is no error.
  Outcome backup = runWords({"backup-all", "--help"});
  EXPECT_EQ(backup.code, 0);
  // Help for backup-all must include its option entries with their defaults.
  EXPECT_NE(backup.out.find("  --size <pixels>\n      Longest side of preview JPEGs. Default: 1024.\n"),
            std::string::npos);
  EXPECT_NE(backup.out.find("  --exclude-album <pattern>\n"), std::string::npos);
  EXPECT_EQ(backup.err, "");
  // After "--", "--help" is a word like any other.
  Outcome worded = runWords({"sidecar", "inspect", "--", "--help"});
  // Here the words reach sidecar's inspect as plain arguments, so no usage is printed.
  EXPECT_EQ(worded.out.find("USAGE"), std::string::npos);
}

TEST(Dispatch, VersionSpellings) {
  // `version` prints the bare number scripts compare; the option spelling
  // names the program, as Unix tools do.
  const std::pair<const char*, const char*> cases[] = {
      {"version", "0.10.0\n"}, {"--version", "keepframe 0.10.0\n"}, {"-v", "keepframe 0.10.0\n"}};
  for (auto [word, want] : cases) {
    // The trailing --json changes nothing: each spelling prints plain text.
    Outcome o = runWords({word, "--json"});
    EXPECT_EQ(o.code, 0) << word;
    EXPECT_EQ(o.out, want) << word;
    EXPECT_EQ(o.err, "") << word;
  }
}

TEST(Dispatch, UnknownWordsAreReportedWithTheShortUsage) {
  // Words are matched whole and case-sensitively; nothing before the command
  // word is interpreted. A near or leading spelling is suggested.
  const std::pair<const char*, const char*> cases[] = {
      {"HELP", "error: unknown command \"HELP\"\n"},
      {"-help", "error: unknown command \"-help\"\n"},
      {"--json", "error: unknown command \"--json\"\n"},
      {"Albums", "error: unknown command \"Albums\"; did you mean albums?\n"},
      {"backup", "error: unknown command \"backup\"; did you mean backup-all?\n"},
      {"verfiy", "error: unknown command \"verfiy\"; did you mean verify?\n"},
      {"", "error: unknown command \"\"\n"},
  };
  for (auto [word, message] : cases) {
    // Each bad word is followed by "status", which is never reached because the first word already
    // fails.
    Outcome o = runWords({word, "status"});
    EXPECT_EQ(o.code, 1) << word;
    EXPECT_EQ(o.out, "") << word;
    // Only the start of stderr is compared, since the short usage follows the message.
    EXPECT_EQ(o.err.substr(0, std::string(message).size()), message) << word;
    EXPECT_NE(o.err.find("\nUSAGE\n  keepframe albums [--json]\n"), std::string::npos) << word;
  }
  // help followed by an unknown command fails the same way the unknown command does.
  Outcome helpForNothing = runWords({"help", "restor"});
  EXPECT_EQ(helpForNothing.code, 1);
  EXPECT_EQ(helpForNothing.out, "");
  EXPECT_EQ(helpForNothing.err.rfind("error: unknown command \"restor\"", 0), 0u) << helpForNothing.err;
}

TEST(Dispatch, AnUnusableConfigurationStopsCommandsThatReadOptions) {
  // /dev/zero exists but is not a regular file, so loading it fails. resetConfig makes the next
  // command read the configuration afresh.
  setenv("KEEPFRAME_CONFIG", "/dev/zero", 1);
  resetConfig();
  Outcome status = runWords({"status", "--out", "/nonexistent/backup"});
  Outcome failures = runWords({"failures", "list", "--out", "/nonexistent/backup"});
  Outcome version = runWords({"version"});
  Outcome help = runWords({"help"});
  // Restores the no-user-config setup right after the runs and before any check, so later tests
  // never see /dev/zero.
  testing::useNoUserConfig();

  // Both commands read options, so both stop at the configuration error and print nothing on
  // stdout.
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
  // Even an empty value after "=" makes a switch an error.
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
    // The message, then the command's synopsis.
    EXPECT_EQ(o.err.substr(0, c.err.size()), c.err);
    // The message is followed by a pointer to the command's own help.
    EXPECT_NE(o.err.find("\nRun 'keepframe help " + c.args[0] + "' for its options.\n"), std::string::npos) << o.err;
  }
  // The value of an option is never taken for a switch, and a switch's
  // name inside a value option's value is no switch.
  Outcome titled = runWords({"diff", "--album-id", "--dry-run=x", "--out", "/nonexistent/b"});
  // "--dry-run=x" is taken as the value of --album-id, so it raises no switch error.
  EXPECT_EQ(titled.err.find("takes no value"), std::string::npos) << titled.err;
}

TEST(Usage, HasEverySectionInOrderAndTheFixedTexts) {
  std::string text = usageText();
  EXPECT_EQ(text.rfind("keepframe - back up and verify a photo library\n\n", 0), 0u);
  // The text has no final newline. Callers that print it add one.
  EXPECT_NE(text.back(), '\n');
  size_t last = 0;
  for (const char* section : {"DESCRIPTION", "USAGE", "COMMANDS", "COMMON EXPORT FLAGS", "FILTERING AND SELECTION",
                              "OUTPUT LAYOUT AND FORMAT", "MANIFESTS", "LOGGING AND FAILURES", "CONFIGURATION",
                              "EXAMPLES", "EXIT CODES", "PERMISSIONS"}) {
    // Each heading must follow a blank line, be followed by an indented line, and sit after the
    // previous heading.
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
  // The permissions section must open with the folder-reading text.
  EXPECT_NE(text.find("PERMISSIONS\n  keepframe needs to read the library folder"), std::string::npos);
  for (const char* elsewhere : {"macOS", "PhotoKit", "Apple", "System Settings", "darwin"}) {
    // None of these names may appear anywhere in the usage.
    EXPECT_EQ(text.find(elsewhere), std::string::npos) << elsewhere;
  }
}

TEST(Usage, DocumentsEveryExportFlagWithItsDefault) {
  std::string text = usageText();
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
    // An entry starts at the flag after a newline and two spaces, followed by a space, as in "\n
    // --size <pixels>". It runs up to the next option entry, so a default printed for another flag
    // does not count.
    size_t entry = text.find("\n  " + std::string(flag) + " ");
    ASSERT_NE(entry, std::string::npos) << flag;
    size_t next = text.find("\n  --", entry + 1);
    // When no later entry exists, next is npos and substr takes the rest of the text.
    EXPECT_NE(text.substr(entry, next - entry).find(def), std::string::npos) << flag;
  }
  for (const char* flag : {"--out", "--album-id", "--originals", "-n, --dry-run", "-q, --quiet", "--json", "--verify",
                           "--only-favorites", "--include-videos", "--since", "--exclude-album", "--min-size",
                           "--max-size", "--date-template", "--reverse-geocode", "--metadata-only", "--no-manifest",
                           "--log"}) {
    // These flags only need to be present at the start of an indented line.
    EXPECT_NE(text.find("\n  " + std::string(flag)), std::string::npos) << flag;
  }
  // The usage must show the JSON summary's shape.
  EXPECT_NE(text.find(R"({"exported":N,"failed":N,"total":N})"), std::string::npos);
}

}  // namespace
}  // namespace keepframe
