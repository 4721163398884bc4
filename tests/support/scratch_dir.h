#pragma once

#include <string>

namespace keepframe::testing {

// A fresh directory for one test. Removed when the test passes; kept (and
// its path printed) when it fails, for inspection.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with a relative path.
  std::string operator/(const std::string& relative) const;

  // Writes a file (creating parent directories) and returns its full path.
  std::string write(const std::string& relative, const std::string& content) const;
  // The file's content, or "<missing>" when it cannot be read.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace keepframe::testing
