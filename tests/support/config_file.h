#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"

namespace keepframe::testing {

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
