#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"

namespace keepframe::testing {

// Points the option lookups at an empty configuration file of this test
// program's own: the developer's file stays out, and the file exists, as a
// file named by KEEPFRAME_CONFIG must.
void useNoUserConfig();

// A test whose option lookups read a configuration file it writes itself
// (empty unless the test calls useConfig).
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { useConfig(""); }
  void TearDown() override;
  // Writes `content` as the configuration file and makes the next lookup
  // read it.
  void useConfig(const std::string& content);

  ScratchDir dir;
};

}  // namespace keepframe::testing
