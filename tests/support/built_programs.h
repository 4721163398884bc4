#pragma once

#include <string>

#include "base/paths.h"

// The programs the build makes, for tests that run them. KEEPFRAME_BINARY is
// defined for every test program.
namespace keepframe::testing {

inline const std::string sampleTool = paths::join({paths::dir(KEEPFRAME_BINARY), "make_sample_library"});

}  // namespace keepframe::testing
