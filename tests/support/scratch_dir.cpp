/*
 * Gives each test its own temporary directory: the constructor makes a uniquely named one, the
 * helpers resolve relative paths against it, and the destructor asks Google Test whether the
 * current test failed to decide between deleting the directory and keeping it.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe::testing {

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; if creation fails, the test is marked failed and
  // path_ stays empty.
  auto dir = fs::mkdirTemp(tmp && *tmp ? tmp : "/tmp", "keepframe-test-*");
  if (!dir) {
    ADD_FAILURE() << dir.error().message;
    return;
  }
  path_ = *dir;
}

ScratchDir::~ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test `info` is null, so the directory is removed.
  if (info && info->result()->Failed()) {
    std::fprintf(stderr, "scratch directory kept: %s\n", path_.c_str());
    return;
  }
  (void)fs::removeAll(path_);
}

std::string ScratchDir::operator/(const std::string& relative) const { return paths::join({path_, relative}); }

std::string ScratchDir::write(const std::string& relative, const std::string& content) const {
  std::string full = *this / relative;
  EXPECT_TRUE(fs::mkdirAll(paths::dir(full), 0755));
  auto written = fs::writeFile(full, content, 0644);
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  return full;
}

std::string ScratchDir::read(const std::string& relative) const {
  auto content = fs::readFile(*this / relative);
  return content ? *content : "<missing>";
}

bool ScratchDir::exists(const std::string& relative) const {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return ::lstat((*this / relative).c_str(), &st) == 0;
}

}  // namespace keepframe::testing
