#include "support/config_file.h"

#include <cstdlib>

#include "base/options.h"

namespace keepframe::testing {

void useNoUserConfig() {
  static const ScratchDir home;
  static const std::string empty = home.write("empty.toml", "");
  setenv("KEEPFRAME_CONFIG", empty.c_str(), 1);
  resetConfig();
}

void ConfigFileTest::TearDown() {
  // Back to the state every test program starts in: no user configuration.
  useNoUserConfig();
}

void ConfigFileTest::useConfig(const std::string& content) {
  setenv("KEEPFRAME_CONFIG", dir.write("config.toml", content).c_str(), 1);
  resetConfig();
}

}  // namespace keepframe::testing
