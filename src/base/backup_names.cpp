#include "base/backup_names.h"

#include <string>
#include <sys/stat.h>

#include "base/paths.h"
#include "base/text.h"

namespace keepframe {

bool isBackupOwnName(std::string_view name) {
  const std::string folded = foldCase(name);
  for (std::string_view own : kBackupOwnFiles) {
    if (folded == own) return true;
  }
  for (std::string_view own : kBackupOwnDirs) {
    if (folded == own) return true;
  }
  return false;
}

bool holdsBackup(const std::string& dir) {
  for (std::string_view sign : {"downloads.jsonl", "downloads.db", ".keepframe"}) {
    struct stat st {};
    if (::lstat(paths::join({dir, std::string(sign)}).c_str(), &st) == 0) return true;
  }
  return false;
}

}  // namespace keepframe
