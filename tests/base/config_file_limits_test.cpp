/*
 * Tests the limits on the configuration file named by KEEPFRAME_CONFIG. A FIFO, a device, a
 * directory or a file over 1 MiB is refused, configError reports it, and lookups fall back to
 * their defaults. A file of exactly 1 MiB is read, and resetConfig forgets an earlier error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

#include "base/options.h"
#include "support/config_file.h"
#include "support/returns_within.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;
using testing::releaseFifo;
using testing::returnsWithin;

using ConfigFileLimitsTest = testing::ConfigFileTest;

// 1 MiB is 1048576 bytes, the largest configuration that is read.
constexpr size_t kMiB = size_t{1} << 20;

// "size = 2048" padded with comment lines to exactly `bytes` bytes.
std::string configOfSize(size_t bytes) {
  std::string content = "size = 2048\n";
  while (content.size() < bytes) {
    size_t room = bytes - content.size();
    // Each padding line is '#', x's and a final newline, at most 80 bytes; the last line shrinks
    // to the room left. With 14 bytes wanted, 12 are already there and the room is 2, giving
    // "#\n". A room of 1 leaves "#" with no newline.
    std::string line = "#" + std::string(std::min<size_t>(room, 80) - 1, 'x');
    if (line.size() > 1) line.back() = '\n';
    content += line;
  }
  return content;
}

TEST_F(ConfigFileLimitsTest, WhatCannotBeAConfigurationIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "fifo.toml").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir / "directory.toml").c_str(), 0755), 0);
  std::string tooLarge = dir.write("large.toml", configOfSize(kMiB + 1));
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {dir / "fifo.toml", "configuration file " + (dir / "fifo.toml") + " is not a regular file"},
      {"/dev/zero", "configuration file /dev/zero is not a regular file"},
      {dir / "directory.toml", "configuration file " + (dir / "directory.toml") + " is not a regular file"},
      {tooLarge, "configuration file " + tooLarge + " is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    // Overwrite is 1, so each case replaces the last path; resetConfig makes the next lookup load
    // the new one.
    setenv("KEEPFRAME_CONFIG", c.path.c_str(), 1);
    resetConfig();
    std::optional<Error> error;
    std::string size = "unset";
    // A FIFO could block the open and /dev/zero never ends, so the call must return within 5
    // seconds; releaseFifo is the action handed in case it blocks.
    ASSERT_TRUE(returnsWithin(
        5s,
        [&] {
          // The first lookup after the reset loads the file, and configError reports what that
          // load found.
          size = flagValWithDefault({}, "--size", "1024");
          error = configError();
        },
        [&] { releaseFifo(c.path); }))
        << c.path << " blocked";
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_EQ(error->message, c.error);
    // The lookups see no configuration rather than part of one.
    EXPECT_EQ(size, "1024") << c.path;
  }
}

TEST_F(ConfigFileLimitsTest, AFileOfTheLimitIsRead) {
  std::string content = configOfSize(kMiB);
  ASSERT_EQ(content.size(), kMiB);
  useConfig(content);
  EXPECT_FALSE(configError().has_value());
  EXPECT_EQ(flagValWithDefault({}, "--size", "1024"), "2048");
}

TEST_F(ConfigFileLimitsTest, ResetForgetsAnEarlierError) {
  setenv("KEEPFRAME_CONFIG", "/dev/zero", 1);
  resetConfig();
  ASSERT_TRUE(configError().has_value());
  useConfig("size = 300\n");
  EXPECT_FALSE(configError().has_value());
  EXPECT_EQ(configValue("--size"), "300");
}

}  // namespace
}  // namespace keepframe
