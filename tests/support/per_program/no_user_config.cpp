// Keeps the developer's own configuration file out of every test of this
// program: option lookups that fall through to the configuration see none.
#include <gtest/gtest.h>

#include "support/config_file.h"

namespace {

class NoUserConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    keepframe::testing::useNoUserConfig();
  }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new NoUserConfig);

}  // namespace
