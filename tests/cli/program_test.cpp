// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <map>

#include "support/process.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::runProcess;

TEST(Program, VersionAndUsage) {
  auto version = runProcess({KEEPFRAME_BINARY, "version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "0.10.0\n");

  // Alone, the program says how to use it, briefly, where errors go.
  auto noArgs = runProcess({KEEPFRAME_BINARY});
  EXPECT_EQ(noArgs.exitCode, 1);
  EXPECT_EQ(noArgs.out, "");
  EXPECT_EQ(noArgs.err.rfind("USAGE\n  keepframe albums [--json]\n", 0), 0u) << noArgs.err;

  // Help is asked for: it goes to standard output, for a pager.
  auto help = runProcess({KEEPFRAME_BINARY, "help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("keepframe - back up and verify a photo library\n", 0), 0u);

  auto unknown = runProcess({KEEPFRAME_BINARY, "--json", "status"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err.rfind("error: unknown command \"--json\"\n", 0), 0u) << unknown.err;

  // The spellings a user tries first.
  for (const char* word : {"--help", "-h"}) {
    auto spelt = runProcess({KEEPFRAME_BINARY, word});
    EXPECT_EQ(spelt.exitCode, 0) << word;
    EXPECT_EQ(spelt.out, help.out) << word;
    EXPECT_EQ(spelt.err, "") << word;
  }
  auto versionFlag = runProcess({KEEPFRAME_BINARY, "--version"});
  EXPECT_EQ(versionFlag.exitCode, 0);
  EXPECT_EQ(versionFlag.out, "keepframe 0.10.0\n");
}

// A library that cannot be read: the refusal, then the folder and why.
TEST(Program, AnUnreadableLibraryIsNamedWithTheReason) {
  testing::ScratchDir scratch;
  const std::string file = scratch.write("photo.jpg", "not a folder");
  struct Case {
    std::string library;
    std::string reason;
  };
  const Case cases[] = {
      {scratch / "missing", scratch / "missing" + ": no such file or directory"},
      {file, file + ": not a directory"},
  };
  for (const Case& c : cases) {
    auto run = runProcess({KEEPFRAME_BINARY, "albums"},
                          {{"KEEPFRAME_LIBRARY", c.library}, {"XDG_CACHE_HOME", scratch / "cache"}});
    EXPECT_EQ(run.exitCode, 3) << c.library;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "requesting photo library access...\n"
              "error: photo library access denied: KEEPFRAME_LIBRARY (default ~/Pictures) must name a directory "
              "this user can read\n"
              "keepframe: photo library " + c.reason + "\n");
  }
}

// --flag=value reads like --flag value, and an int option beyond an int's
// range is refused rather than narrowed.
TEST(Program, OptionValuesWrittenWithAnEqualsSign) {
  testing::ScratchDir scratch;
  scratch.write("library/.keep", "");
  const std::map<std::string, std::string> env = {{"KEEPFRAME_LIBRARY", scratch / "library"},
                                                  {"XDG_CACHE_HOME", scratch / "cache"},
                                                  {"KEEPFRAME_CONFIG", scratch.write("none.toml", "")}};
  auto badSize = runProcess({KEEPFRAME_BINARY, "backup-all", "--out=" + scratch / "b", "--size=4294967297"}, env);
  EXPECT_EQ(badSize.exitCode, 1);
  EXPECT_EQ(badSize.err.substr(badSize.err.find("error: --size")),
            "error: --size must be a positive integer, got \"4294967297\"\n");
  auto badSort = runProcess({KEEPFRAME_BINARY, "export", "--album-id=x", "--out=" + scratch / "b", "--sort=up"}, env);
  EXPECT_EQ(badSort.exitCode, 1);
  EXPECT_EQ(badSort.err, "error: --sort must be newest or oldest, got \"up\"\n");
}

}  // namespace
}  // namespace keepframe
