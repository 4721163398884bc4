#include "base/backup_names.h"

#include <string>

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

}  // namespace keepframe
