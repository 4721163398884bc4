/*
 * Checks that sidecar inspect refuses a path that is not a regular file, or is larger than
 * kMaxSidecarBytes, with one error line and exit code 1. It also checks that a file of exactly
 * that size is read. Each call must return within five seconds; releaseFifo is passed so a call
 * blocked on the FIFO can be freed, and the test then fails instead of hanging.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "sidecar/inspect.h"
#include "sidecar/sidecar_data.h"
#include "support/returns_within.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;
using testing::releaseFifo;
using testing::returnsWithin;

// One attribute, a=1, in the keepframe namespace.
std::string ourDocument() { return "<r xmlns:k=\"" + std::string(keepframeNamespaceURI) + "\" k:a=\"1\"/>"; }

TEST(SidecarInspectInput, WhatIsNotASidecarFileFailsAtOnce) {
  testing::ScratchDir dir;
  // A FIFO, a directory and a character device are the three kinds of non-regular file checked.
  ASSERT_EQ(::mkfifo((dir / "fifo.xmp").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir / "directory.xmp").c_str(), 0755), 0);
  // Well-formed and ours up front, then more than the limit allows.
  std::string large = dir.write("large.xmp", ourDocument() + std::string(kMaxSidecarBytes, ' '));
  struct Case {
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {dir / "fifo.xmp", "error: " + (dir / "fifo.xmp") + " is not a regular file\n"},
      {"/dev/zero", "error: /dev/zero is not a regular file\n"},
      {dir / "directory.xmp", "error: " + (dir / "directory.xmp") + " is not a regular file\n"},
      {large, "error: " + large + " is larger than 16 MiB\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    int code = -1;
    ASSERT_TRUE(returnsWithin(
        5s, [&] { code = cmdSidecar({"inspect", c.path}, out, err); }, [&] { releaseFifo(c.path); }))
        << c.path << " blocked";
    // A refusal writes nothing to the output stream.
    EXPECT_EQ(code, 1) << c.path;
    EXPECT_EQ(out.str(), "") << c.path;
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(SidecarInspectInput, ASidecarOfTheLimitIsRead) {
  testing::ScratchDir dir;
  std::string doc = ourDocument();
  // Newlines after the document bring the file to exactly kMaxSidecarBytes, which is still
  // accepted.
  std::string path = dir.write("full.xmp", doc + std::string(kMaxSidecarBytes - doc.size(), '\n'));
  std::ostringstream out, err;
  EXPECT_EQ(cmdSidecar({"inspect", path}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "a\t1\n");
}

}  // namespace
}  // namespace keepframe
