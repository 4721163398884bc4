/*
 * Recognises the names a backup uses for itself: its own files and directories, ignoring letter
 * case, and the temporary names of the atomic writer, which are a fixed prefix, a run of digits
 * and a suffix. It also tests whether a directory already holds a backup.
 */
#include "base/backup_names.h"

#include <string>
#include <sys/stat.h>

#include "base/paths.h"
#include "base/text.h"

namespace keepframe {

namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `name` is `prefix`, digits and `suffix`.
bool digitsBetween(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The length must be strictly greater, so at least one digit lies between. For example
  // ".12.xmp.tmp" with prefix "." and suffix ".xmp.tmp" leaves "12"; ".xmp.tmp" alone is rejected.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  return allDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

}  // namespace

bool isBackupOwnName(std::string_view name) {
  // The name is folded before comparing, so the constants must be lowercase; "Downloads.DB-WAL"
  // then matches "downloads.db-wal".
  const std::string folded = foldCase(name);
  for (std::string_view own : kBackupOwnFiles) {
    if (folded == own) return true;
  }
  for (std::string_view own : kBackupOwnDirs) {
    if (folded == own) return true;
  }
  return false;
}

bool isWriterTemporary(std::string_view name, bool atRoot) {
  if (digitsBetween(name, ".", ".xmp.tmp") || digitsBetween(name, ".", ".json.tmp")) return true;
  // At the root, an empty suffix means the digits run to the end, as in ".failures.jsonl-4821".
  return atRoot && (digitsBetween(name, ".failures.jsonl-", "") || digitsBetween(name, ".downloads.jsonl.tmp-", "") ||
                    digitsBetween(name, ".downloads.db.tmp-", ""));
}

bool holdsBackup(const std::string& dir) {
  // lstat counts an entry of any kind, a dangling link included. The first of the three found is
  // enough.
  for (std::string_view sign : {"downloads.jsonl", "downloads.db", ".keepframe"}) {
    struct stat st {};
    if (::lstat(paths::join({dir, std::string(sign)}).c_str(), &st) == 0) return true;
  }
  return false;
}

}  // namespace keepframe
