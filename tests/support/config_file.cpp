#include "support/config_file.h"

#include <cstdlib>

#include "base/options.h"

namespace keepframe::testing {

void ConfigFileTest::TearDown() {
  // Back to the state every test program starts in: no user configuration.
  setenv("KEEPFRAME_CONFIG", "/nonexistent/keepframe-test.toml", 1);
  resetConfig();
}

void ConfigFileTest::useConfig(const std::string& content) {
  setenv("KEEPFRAME_CONFIG", dir.write("config.toml", content).c_str(), 1);
  resetConfig();
}

}  // namespace keepframe::testing
