#include "maintenance/backup_walk.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/backup_names.h"
#include "base/paths.h"

namespace keepframe {

namespace {

// The geocode cache's (and the lock's) directory, never entered.

struct DirItem {
  std::string name;
  bool isDir = false;  // a directory itself, not a link to one
};

// The directory's items in byte order of their names; absent when it
// cannot be read to the end.
std::optional<std::vector<DirItem>> readDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return std::nullopt;
  std::vector<DirItem> items;
  // A failed step ends the loop with `ec` set.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    auto status = it->symlink_status(typeError);
    items.push_back(
        {it->path().filename().string(), !typeError && status.type() == std::filesystem::file_type::directory});
  }
  if (ec) return std::nullopt;
  std::sort(items.begin(), items.end(), [](const DirItem& a, const DirItem& b) { return a.name < b.name; });
  return items;
}

// Visits the directory `rel` below `root` ("" for the root itself); false
// once `visit` asked to stop.
bool walkDir(const std::string& root, const std::string& rel,
             const std::function<bool(const std::string&)>& visit) {
  auto items = readDir(rel.empty() ? root : paths::join({root, rel}));
  if (!items) return true;
  for (const DirItem& item : *items) {
    const std::string path = rel.empty() ? item.name : rel + "/" + item.name;
    if (item.isDir) {
      if (path != kOwnDirName && !walkDir(root, path, visit)) return false;
    } else if (!visit(path)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isBookkeepingFile(const std::string& relPath) {
  if (std::find(std::begin(kBackupOwnFiles), std::end(kBackupOwnFiles), relPath) != std::end(kBackupOwnFiles)) {
    return true;
  }
  return isDamagedCopy(relPath);
}

bool isDamagedCopy(const std::string& relPath) {
  for (std::string_view manifest : {"downloads.jsonl.damaged-", "downloads.db.damaged-"}) {
    if (relPath.starts_with(manifest) && relPath.find('/') == std::string::npos) return true;
  }
  return false;
}

void walkBackupFiles(const std::string& root, const std::function<bool(const std::string& relPath)>& visit) {
  walkDir(root, "", visit);
}

bool holdsBackupFiles(const std::string& root) {
  bool found = false;
  walkBackupFiles(root, [&](const std::string& path) {
    found = !isBookkeepingFile(path);
    return !found;
  });
  return found;
}

}  // namespace keepframe
