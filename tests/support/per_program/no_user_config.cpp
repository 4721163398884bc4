// Keeps the developer's own configuration file out of every test of this
// program: option lookups that fall through to the configuration see none.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/options.h"

namespace {

class NoUserConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("KEEPFRAME_CONFIG", "/nonexistent/keepframe-test.toml", 1);
    keepframe::resetConfig();
  }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new NoUserConfig);

}  // namespace
