// What a command does not understand stops it before it does anything:
// the built program, every command, on a real backup and library.
#include <gtest/gtest.h>

#include <set>

#include "base/option_table.h"
#include "base/paths.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"
#include "support/built_programs.h"

namespace keepframe {
namespace {

using testing::ProcessResult;
using testing::runProcess;

using testing::sampleTool;

// One row per command: the words that run it as is, then an option misspelt by a letter or two
// with the option the error should suggest, then a value-taking option with the placeholder its
// usage shows. An empty misspelt or valueOption skips that probe.
struct Case {
  std::vector<std::string> words;  // a line the command would run ("B": the backup, "L": an album)
  std::string misspelt;            // empty for a command without options
  std::string meant;
  std::string valueOption;         // empty for a command without value options
  std::string placeholder;
};

TEST(RejectedOptions, EveryCommandStopsWithTheMessageAndChangesNothing) {
  testing::ScratchDir scratch;
  // Three small photos give every command real albums and assets to act on.
  ProcessResult made = runProcess({sampleTool, scratch / "library", "--photos", "3", "--size", "64x48"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // An asset that fails leaves a failure list for retry-failed and failures.
  scratch.write("library/Broken/broken.jpg", "not a jpeg");
  const std::map<std::string, std::string> env = {{"KEEPFRAME_LIBRARY", scratch / "library"},
                                                  {"HOME", scratch / "home"},
                                                  {"XDG_CACHE_HOME", scratch / "cache"},
                                                  {"KEEPFRAME_CONFIG", scratch.write("home/config.toml", "")}};
  const std::string backup = scratch / "backup";
  ProcessResult backed =
      runProcess({KEEPFRAME_BINARY, "backup-all", "--out", backup, "--sidecar", "xmp", "--log"}, env);
  // The broken asset makes backup-all exit 2, not 0, and leave failures.jsonl, which retry-failed
  // and the failures commands need to find.
  ASSERT_EQ(backed.exitCode, 2) << backed.err;
  ASSERT_TRUE(testing::treeListing(backup).count("failures.jsonl"));
  // A minimal XMP file gives sidecar inspect a real path to read.
  const std::string sidecar = scratch.write("inspect/a.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");

  const Case cases[] = {
      {{"albums"}, "--jsn", "--json", "", ""},
      {{"photos", "--album-id", "Broken"}, "--album-i", "--album-id", "--album-id", "<id-or-title>"},
      {{"tree"}, "", "", "", ""},
      {{"export", "--album-id", "Broken", "--out", backup}, "--dryrun", "--dry-run", "--size", "<pixels>"},
      {{"backup-all", "--out", backup}, "--dryrun", "--dry-run", "--size", "<pixels>"},
      {{"report", "--out", backup}, "--manifset", "--manifest", "--manifest", "<jsonl|sqlite>"},
      {{"diff", "--album-id", "Broken", "--out", backup}, "--ablum-id", "--album-id", "--out", "<dir>"},
      {{"verify", "--out", backup}, "--deeep", "--deep", "--manifest", "<jsonl|sqlite>"},
      {{"manifest", "repair", "--out", backup}, "--checksun", "--checksum", "--checksum", "<none|sha256>"},
      {{"cleanup", "--out", backup}, "--dryrun", "--dry-run", "--manifest", "<jsonl|sqlite>"},
      {{"restore", "--out", backup, "--to", scratch / "restored"}, "--dryrun", "--dry-run", "--to", "<dir>"},
      {{"doctor", "--out", backup}, "--jsno", "--json", "--out", "<dir>"},
      {{"retry-failed", "--out", backup}, "--clear-on-succes", "--clear-on-success", "--out", "<dir>"},
      {{"failures", "clear", "--out", backup}, "--qiuet", "--quiet", "--out", "<dir>"},
      {{"sidecar", "inspect", sidecar}, "--jsn", "--json", "", ""},
      {{"status", "--out", backup}, "--jsn", "--json", "--manifest", "<jsonl|sqlite>"},
  };
  std::set<std::string_view> covered;
  for (const Case& c : cases) covered.insert(c.words[0]);
  // Every command in commandSpecs must have a row here, so adding a command without a case fails
  // with its word. Only first words are compared, so "manifest repair" covers manifest and
  // "failures clear" covers failures.
  for (const CommandSpec& command : commandSpecs()) EXPECT_TRUE(covered.count(command.word)) << command.word;

  // One listing of the whole scratch tree, taken after setup, is compared after every rejected
  // run, so a refused command that creates, removes or alters any file fails.
  const auto before = testing::treeListing(scratch.path());
  auto expectRejected = [&](std::vector<std::string> words, const std::string& message) {
    words.insert(words.begin(), KEEPFRAME_BINARY);
    ProcessResult run = runProcess(words, env);
    EXPECT_EQ(run.exitCode, 1) << words[1] << " " << words.back() << "\n" << run.err;
    EXPECT_EQ(run.out, "") << words[1];
    // Taking message.size() + 1 characters requires the message to be the whole first line:
    // trailing text before the newline fails the match.
    EXPECT_EQ(run.err.substr(0, message.size() + 1), message + "\n") << words[1] << "\n" << run.err;
    // The command's synopsis follows, and where to read more.
    EXPECT_NE(run.err.find("  keepframe " + words[1]), std::string::npos) << run.err;
    // words[1] is the command word, since the binary was put at words[0].
    EXPECT_NE(run.err.find("keepframe help " + words[1]), std::string::npos) << run.err;
    EXPECT_TRUE(testing::treeListing(scratch.path()) == before) << words[1] << " " << words.back() << " changed files";
  };
  for (const Case& c : cases) {
    const std::string& word = c.words[0];
    // Copies the row's working words and appends the probe at the end, after the valid options.
    auto with = [&](std::vector<std::string> extra) {
      std::vector<std::string> words = c.words;
      words.insert(words.end(), extra.begin(), extra.end());
      return words;
    };
    // Every command, with options or without, must refuse an option it does not know.
    expectRejected(with({"--bogus"}), "error: unknown option \"--bogus\" for " + word);
    if (!c.misspelt.empty()) {
      expectRejected(with({c.misspelt}),
                     "error: unknown option \"" + c.misspelt + "\" for " + word + "; did you mean " + c.meant + "?");
    }
    if (!c.valueOption.empty()) {
      // For example, --size with <pixels> gives "error: --size needs a value <pixels>".
      const std::string message = "error: " + c.valueOption + " needs a value " + c.placeholder;
      expectRejected(with({c.valueOption}), message);
      // Followed by another option, the value is missing too.
      std::vector<std::string> early = c.words;
      // The value option goes right after the first word with --quiet as the token after it, and
      // the row's own words follow; an option name must not be taken as the value.
      early.insert(early.begin() + 1, {c.valueOption, "--quiet"});
      expectRejected(early, message);
    }
  }
}

}  // namespace
}  // namespace keepframe
