#include "exiftool.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace keepframe::platform::folder::testing {

std::vector<std::string> exiftoolValues(const std::string& path, const std::vector<std::string>& tags) {
  std::vector<std::string> command{"/usr/bin/exiftool", "-s3", "-f", "-n"};
  for (const auto& tag : tags) command.push_back("-" + tag);
  command.push_back(path);
  auto run = keepframe::testing::runProcess(command);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    values.push_back(run.out.substr(start, end - start));
  }
  values.resize(tags.size(), "<none>");
  return values;
}

}  // namespace keepframe::platform::folder::testing
