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
  // Splits the output at newlines. Text after the last newline is not taken as a value.
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    values.push_back(run.out.substr(start, end - start));
  }
  values.resize(tags.size(), "<none>");
  return values;
}

std::vector<std::vector<std::string>> exiftoolRows(const std::vector<std::string>& paths,
                                                   const std::vector<std::string>& tags) {
  // -T: one line per file, the values separated by tabs, "-" for none.
  std::vector<std::string> command{"/usr/bin/exiftool", "-T", "-f", "-n", "-q"};
  for (const auto& tag : tags) command.push_back("-" + tag);
  command.insert(command.end(), paths.begin(), paths.end());
  auto run = keepframe::testing::runProcess(command);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> row;
    const std::string line = run.out.substr(start, end - start);
    size_t at = 0;
    // A line with k tabs yields k+1 fields. The field after the last tab is pushed on the next
    // line.
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) row.push_back(line.substr(at, tab - at));
    row.push_back(line.substr(at));
    // Each row is padded or cut to the tag count on its own, so one short line does not shift
    // later rows.
    row.resize(tags.size(), "<none>");
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace keepframe::platform::folder::testing
