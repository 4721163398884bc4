#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"

namespace keepframe::testing {

std::map<std::string, std::string> treeSnapshot(const std::string& root) {
  namespace stdfs = std::filesystem;
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[rel] = "<link:" + stdfs::read_symlink(it->path()).string() + ">";
    } else if (it->is_directory()) {
      tree[rel] = "<dir>";
    } else {
      auto content = fs::readFile(it->path().string());
      tree[rel] = content ? *content : "<unreadable>";
    }
  }
  EXPECT_FALSE(ec) << ec.message();
  return tree;
}

}  // namespace keepframe::testing
