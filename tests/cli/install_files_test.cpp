// What is installed beside the program: the manual page and the shell
// completions, checked against the usage text and the commands' options.
#include <gtest/gtest.h>

#include <set>

#include "base/fs.h"
#include "base/paths.h"
#include "base/option_table.h"
#include "cli/usage.h"
#include "support/process.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::runProcess;
using testing::ScratchDir;

// Commands whose option tables the completion scripts are checked against; each name is passed to
// findCommandSpec and its result is dereferenced, so every entry must have a spec.
const std::vector<const char*> kCommands = {"photos", "export", "backup-all", "report", "status", "diff", "verify",
                                            "manifest", "cleanup", "restore", "doctor", "retry-failed", "failures", "sidecar"};

// Reads a file of the source tree. A missing file is reported as a test failure but the test
// continues with an empty string, so later searches in it simply fail.
std::string sourceFile(const std::string& relative) {
  auto text = fs::readFile(paths::join({KEEPFRAME_SOURCE_DIR, relative}));
  EXPECT_TRUE(text.ok()) << relative;
  return text.valueOr("");
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The manual page as text: dashes unescaped and font changes dropped.
std::string manualText() {
  std::string text = sourceFile("docs/keepframe.1");
  text = replaceAll(text, "\\-", "-");
  // The dash escapes are undone first, so a flag written with escaped dashes and a font change,
  // such as "\fB\-\-size\fR", ends up as "--size".
  for (const char* font : {"\\fB", "\\fI", "\\fR"}) text = replaceAll(text, font, "");
  return text;
}

// Every option word of the usage text ("--size" ...), in order.
std::vector<std::string> usageFlags() {
  std::vector<std::string> flags;
  const std::string text = usageText();
  // A word starts at each "--" and ends at the first character that is not a lower-case letter or
  // a dash. In "[--dry-run]" that is the "]", giving "--dry-run". If no such character follows,
  // npos makes substr take the rest of the text.
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    std::string flag = text.substr(at, end - at);
    // A bare "--" (length 2) is dropped, and a flag seen again is not added twice, so the first
    // occurrence fixes the order.
    if (flag.size() > 2 && std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(flag);
  }
  return flags;
}

TEST(ManualPage, NamesEveryFlagCommandExitCodeVariableAndFile) {
  const std::string man = manualText();
  const std::vector<std::string> flags = usageFlags();
  // A lower bound on the flag count, so a usage text that yields almost no flags cannot pass the
  // loop below vacuously.
  EXPECT_GE(flags.size(), 33u);
  for (const std::string& flag : flags) EXPECT_NE(man.find(flag), std::string::npos) << flag;

  for (const char* command : {"albums", "photos", "tree", "export", "backup-all", "report", "diff", "verify",
                              "manifest repair", "cleanup", "restore", "doctor", "retry-failed", "failures list", "failures",
                              "sidecar inspect", "status", "version", "help"}) {
    // Each command must start a line as "keepframe <command>", so a mention inside running text
    // does not count.
    EXPECT_NE(man.find("\nkeepframe " + std::string(command)), std::string::npos) << command;
  }
  // Every exit code of the usage text, as an entry of EXIT STATUS.
  const std::string text = usageText();
  const size_t codes = text.find("EXIT CODES\n");
  ASSERT_NE(codes, std::string::npos);
  // The entries are the lines indented by two blanks after the "EXIT CODES" heading, up to the
  // first blank line. If no blank line follows, npos makes the bound hold for every line to the
  // end of the text.
  for (size_t at = text.find("\n  ", codes); at != std::string::npos && at < text.find("\n\n", codes);
       at = text.find("\n  ", at + 1)) {
    // The code is the word after the two-blank indent: "\n  3 access denied" gives "3", which must
    // appear in the manual page as a line ".B 3".
    std::string code = text.substr(at + 3, text.find(' ', at + 3) - at - 3);
    EXPECT_NE(man.find("\n.B " + code + "\n"), std::string::npos) << code;
  }
  for (const char* variable : {"KEEPFRAME_LIBRARY", "KEEPFRAME_CONFIG", "XDG_CACHE_HOME", "HOME"}) {
    // The variable must be the tag of a .TP entry on a line of its own, not only mentioned
    // somewhere.
    EXPECT_NE(man.find("\n.TP\n" + std::string(variable) + "\n"), std::string::npos) << variable;
  }
  for (const char* file : {"downloads.jsonl", "downloads.db", "failures.jsonl", "export.log", "*.xmp", "*.json",
                           ".keepframe/lock", ".keepframe/geocode-cache.jsonl", ".keepframe-tmp/",
                           "~/.keepframe.toml"}) {
    EXPECT_NE(man.find(file), std::string::npos) << file;
  }
}

TEST(ManualPage, GivesEachFlagTheDefaultOfTheUsageText) {
  const std::string man = manualText();
  const std::string text = usageText();
  size_t checked = 0;
  // Walks the usage lines that start with two blanks and a dash, the flag entries.
  for (size_t at = text.find("\n  -"); at != std::string::npos; at = text.find("\n  -", at + 1)) {
    // "--size", or "-n, --dry-run" for an option with a short spelling.
    const size_t nameEnd = text.compare(at + 5, 2, ", ") == 0 ? at + 7 : at + 3;
    const std::string flag = text.substr(at + 3, text.find_first_of(" \n", nameEnd) - at - 3);
    // The entry runs to the next line indented by two blanks only (the next
    // flag) or to the end of the section.
    size_t next = at + 1;
    // Continuation lines are indented by five blanks. The loop stops at the first line that is
    // not, so the entry covers the flag line and its wrapped description.
    do {
      next = text.find("\n", next + 1);
    } while (next != std::string::npos && text.compare(next, 6, "\n     ") == 0);
    const std::string entry = text.substr(at, next - at);
    const size_t said = entry.find("Default: ");
    if (said == std::string::npos) continue;
    // The default text runs from "Default: " up to the next period: "Default: 4. Larger..." gives
    // "Default: 4", which must appear verbatim in the manual entry.
    const std::string def = entry.substr(said, entry.find('.', said + 9) - said);
    // The flag's own entry in the manual page: from its tag to the next
    // entry or section.
    size_t tag = man.find("\n.TP\n" + flag + "\n");
    // A tag may carry an argument after the flag, as in ".TP\n--size N", so a tag followed by a
    // blank is accepted when no exact line matches.
    if (tag == std::string::npos) tag = man.find("\n.TP\n" + flag + " ");
    ASSERT_NE(tag, std::string::npos) << flag;
    // When neither a further .TP nor an .SH follows, both finds give npos and the entry runs to
    // the end of the page.
    const size_t end = std::min(man.find("\n.TP", tag + 4), man.find("\n.SH", tag + 4));
    const std::string manEntry = man.substr(tag, end - tag);
    EXPECT_NE(manEntry.find(def), std::string::npos) << flag << ": " << def;
    ++checked;
  }
  // An exact count of entries with a default, so an entry that loses its "Default:" or a parse
  // that skips entries changes it and fails.
  EXPECT_EQ(checked, 31u);
}

// Every option of every command is offered by each shell's completion.
TEST(Completions, OfferEveryCommandAndOption) {
  for (const char* file : {"completions/keepframe.bash", "completions/_keepframe", "completions/keepframe.fish"}) {
    std::string script = sourceFile(file);
    for (const char* command : kCommands) {
      EXPECT_NE(script.find(command), std::string::npos) << file << ": " << command;
      for (const OptionSpec& option : findCommandSpec(command)->options) {
        // fish names long options without their dashes (-l size).
        const std::string name(option.name.substr(2));
        const bool found = script.find(std::string(option.name)) != std::string::npos ||
                           script.find("-l " + name + " ") != std::string::npos;
        EXPECT_TRUE(found) << file << ": " << command << " " << option.name;
        if (option.shortName != 0) {
          // "-q" as a word of its own ("-q " or "-q,"; fish: "-s q"), not
          // the start of a longer one.
          const std::string shortName{'-', option.shortName};
          // fish spells a short option as "-s q", which counts at once. Otherwise the scan looks
          // for "-q" that is not preceded by a dash (so the "-q" inside "--quiet" is rejected) and
          // is followed by a blank, comma, quote or closing parenthesis.
          bool offered = script.find("-s " + std::string(1, option.shortName) + " ") != std::string::npos;
          for (size_t at = script.find(shortName); !offered && at != std::string::npos;
               at = script.find(shortName, at + 1)) {
            // At the very end of the script the next character is taken as a blank, so a trailing
            // "-q" counts.
            const char next = at + 2 < script.size() ? script[at + 2] : ' ';
            offered = at > 0 && script[at - 1] != '-' && (next == ' ' || next == ',' || next == '"' || next == ')');
          }
          EXPECT_TRUE(offered) << file << ": " << command << " " << shortName;
        }
        for (std::string_view value : option.choices) {
          // Each fixed choice of an option must appear somewhere in the script, with no check of
          // which option it belongs to.
          EXPECT_NE(script.find(value), std::string::npos) << file << ": " << option.name << " " << value;
        }
      }
    }
  }
}

// A library of two albums, titled with a blank and with wide characters,
// for the completion of --album-id.
class CompletionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Album titles come from the directory names: one with a blank and one with non-ASCII
    // characters, written in the order Summer, Kyoto.
    scratch.write("library/Summer 2024/a.jpg", "x");
    scratch.write("library/Kyoto 京都/b.jpg", "x");
    env = {{"KEEPFRAME_LIBRARY", scratch / "library"},
           {"XDG_CACHE_HOME", scratch / "cache"},
           {"KEEPFRAME_CONFIG", scratch.write("none.toml", "")}};
  }

  ScratchDir scratch;
  std::map<std::string, std::string> env;
};

TEST_F(CompletionRun, BashCompletesWordsValuesAndAlbumTitles) {
  // The harness sources the script given as its first argument, takes the remaining arguments as
  // COMP_WORDS with the last one as the word being completed, calls _keepframe and prints
  // COMPREPLY one entry per line.
  const std::string harness = scratch.write("complete.sh",
                                            "source \"$1\"; shift\n"
                                            "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                            "_keepframe\n"
                                            "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  const std::string script = paths::join({KEEPFRAME_SOURCE_DIR, "completions/keepframe.bash"});
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  // bash splits "--manifest=" into separate words, so "=" appears as a word of its own. An empty
  // COMPREPLY still prints "\n", because printf uses its format once even without arguments. The
  // album-title cases start with the built program and expect blanks escaped with a backslash,
  // listed Kyoto before Summer.
  const Case cases[] = {
      {{"keepframe", "ba"}, "backup-all\n"},
      {{"keepframe", "--v"}, "--version\n"},
      {{"keepframe", "backup-all", "--si"}, "--size\n--since\n--sidecar\n"},
      {{"keepframe", "verify", "--s"}, "--sidecar\n--strict\n"},
      {{"keepframe", "export", "--sidecar", "x"}, "xmp\nxmp,json\n"},
      {{"keepframe", "backup-all", "--manifest", "=", ""}, "jsonl\nsqlite\n"},
      {{"keepframe", "failures", ""}, "list\nclear\n"},
      {{"keepframe", "status", "--"}, "--out\n--manifest\n--json\n--quiet\n"},
      {{"keepframe", "export", "--size", ""}, "\n"},
      {{KEEPFRAME_BINARY, "export", "--album-id", "S"}, "Summer\\ 2024\n"},
      {{KEEPFRAME_BINARY, "photos", "--album-id", "=", "K"}, "Kyoto\\ 京都\n"},
      {{KEEPFRAME_BINARY, "diff", "--album-id", ""}, "Kyoto\\ 京都\nSummer\\ 2024\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/bash", harness, script};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    auto run = runProcess(argv, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.want) << c.words.back();
  }
}

// Each line is placed between single quotes in "complete -C'...'", so a case must not contain a
// single quote. fish prints each candidate with its description after a tab.
TEST_F(CompletionRun, FishCompletesWordsValuesAndAlbumTitles) {
  const std::string script = paths::join({KEEPFRAME_SOURCE_DIR, "completions/keepframe.fish"});
  struct Case {
    std::string line;
    std::string want;
  };
  const std::string kf = KEEPFRAME_BINARY;
  const Case cases[] = {
      {"keepframe ba", "backup-all\tExport every album\n"},
      {"keepframe verify --st", "--strict\tCheck sidecars strictly; with --deep fail on files without checksum\n"},
      {"keepframe backup-all --manifest=", "--manifest=jsonl\tManifest format\n--manifest=sqlite\tManifest format\n"},
      {"keepframe failures ", "clear\nlist\n"},
      {kf + " export --album-id ", "Kyoto 京都\tAlbum ID or exact title\nSummer 2024\tAlbum ID or exact title\n"},
  };
  for (const Case& c : cases) {
    auto run = runProcess({"/usr/bin/fish", "--no-config", "-c", "source " + script + "; complete -C'" + c.line + "'"},
                          env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.want) << c.line;
  }
}

TEST_F(CompletionRun, ZshScriptParsesAndListsAlbumTitles) {
  const std::string script = paths::join({KEEPFRAME_SOURCE_DIR, "completions/_keepframe"});
  // zsh -n only parses the script without running it.
  auto syntax = runProcess({"/usr/bin/zsh", "-n", script});
  EXPECT_EQ(syntax.exitCode, 0) << syntax.err;
  // The titles helper, with the completion system's own functions standing
  // in: _describe shows what it was given.
  const std::string harness = scratch.write(
      "titles.zsh",
      "_call_program() { shift; \"$@\" }\n"
      "_describe() { print -l -- \"${(@P)4}\" }\n"
      "_arguments() { return 1 }\n"
      "source \"$1\"\n"
      "words=(\"$2\" export --album-id '')\n"
      "_keepframe_album_titles\n");
  // -f skips zsh's startup files, so only the harness and the sourced script run.
  auto titles = runProcess({"/usr/bin/zsh", "-f", harness, script, KEEPFRAME_BINARY}, env);
  EXPECT_EQ(titles.exitCode, 0) << titles.err;
  EXPECT_EQ(titles.out, "Kyoto 京都\nSummer 2024\n");
}

}  // namespace
}  // namespace keepframe
