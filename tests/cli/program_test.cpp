// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include "support/process.h"

namespace keepframe {
namespace {

using testing::runProcess;

TEST(Program, VersionAndUsage) {
  auto version = runProcess({KEEPFRAME_BINARY, "version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "0.10.0\n");

  auto noArgs = runProcess({KEEPFRAME_BINARY});
  EXPECT_EQ(noArgs.exitCode, 1);
  EXPECT_EQ(noArgs.out, "");
  EXPECT_EQ(noArgs.err.rfind("keepframe - export and verify Apple Photos backups\n", 0), 0u);

  auto help = runProcess({KEEPFRAME_BINARY, "help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, noArgs.err);

  auto unknown = runProcess({KEEPFRAME_BINARY, "--json", "status"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err.rfind("unknown command: --json\n", 0), 0u);
}

}  // namespace
}  // namespace keepframe
