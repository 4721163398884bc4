/*
 * Maps a directory tree by path relative to the root. treeSnapshot records content, and
 * treeListing records lstat metadata, so even a rewrite with the same bytes shows up. Both report
 * problems through Google Test assertions.
 */
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/fs.h"

namespace keepframe::testing {

std::map<std::string, std::string> treeSnapshot(const std::string& root) {
  namespace stdfs = std::filesystem;
  std::map<std::string, std::string> tree;
  std::error_code ec;
  // An iteration error ends the walk early and is reported once after the loop; entries gathered
  // so far are still returned.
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

namespace {

void listTree(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out) {
  const std::string dir = rel.empty() ? root : root + "/" + rel;
  struct stat st;
  // ASSERT_EQ in a void helper returns only from this call, so a failure leaves a partial listing
  // without stopping the test.
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << dir;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    const std::string name = item.path().filename();
    const std::string path = rel.empty() ? name : rel + "/" + name;
    ASSERT_EQ(::lstat(item.path().c_str(), &st), 0);
    out[path] = fmt::format("mode={:o} size={} mtime={}.{}", st.st_mode, st.st_size, st.st_mtim.tv_sec,
                            st.st_mtim.tv_nsec);
    // Recursion follows only real directories, because lstat does not follow a link to one.
    if (S_ISDIR(st.st_mode)) listTree(root, path, out);
  }
}

}  // namespace

std::map<std::string, std::string> treeListing(const std::string& root) {
  std::map<std::string, std::string> out;
  listTree(root, "", out);
  return out;
}

}  // namespace keepframe::testing
