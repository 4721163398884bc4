#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Names of parameterised cases that stay the same from build to build, so
// that `ctest -R` and --gtest_filter can pick one.
namespace keepframe::testing {

// The case's number, then the letters and digits of `text` (what tells the
// case apart), each other run of bytes made one "_": case 1 of "<b> & </b>"
// is "1_b_b".
std::string caseName(size_t index, std::string_view text);

// For cases that are a name already ("jsonl", "sqlite").
struct ParamAsName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return std::string(info.param);
  }
};

// For cases that are a pair of names: "jsonlTosqlite".
struct PairAsName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return std::string(info.param.first) + "To" + std::string(info.param.second);
  }
};

}  // namespace keepframe::testing
