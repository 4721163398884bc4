/*
 * Maps a backup entry back to a library directory by building the directories its backup directory
 * may stand for and keeping the first whose path-derived identifier equals the entry's ID.
 * components splits the backup directory, withoutClashSuffix strips a clash suffix from each part,
 * and candidateDirs adds readings with trailing date folders dropped, the root album and a
 * folder's own-photos album. libraryPlace tries those in order, then a directory learned for the
 * same backup directory, then the backup directory itself.
 */
#include "maintenance/restore_layout.h"

#include <algorithm>
#include <vector>

#include "base/path_identifiers.h"
#include "base/paths.h"
#include "base/preview_names.h"

namespace keepframe {
namespace {

// Empty parts are skipped, so "a//b/" gives {"a", "b"} and "" gives no parts.
std::vector<std::string> components(std::string_view dir) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string_view::npos) end = dir.size();
    if (end > start) parts.emplace_back(dir.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Joins the first `count` parts with '/'; a count of 0 gives "".
std::string joined(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// An empty string is not all digits.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Trips (<identifier>)" -> "Trips": the suffix a clashing name is given.
std::string withoutClashSuffix(const std::string& name) {
  // Only the last " (" counts, so earlier parentheses in a name stay; a name without the tested
  // ending is returned unchanged.
  const size_t open = name.rfind(" (");
  if (open == std::string::npos || !name.ends_with("_L0_040)")) return name;
  return name.substr(0, open);
}

// The library directories the backup directory `dir` may stand for, most
// likely first.
std::vector<std::string> candidateDirs(std::string_view dir) {
  std::vector<std::string> parts = components(dir);
  for (std::string& part : parts) part = withoutClashSuffix(part);
  std::vector<std::string> dirs;
  auto add = [&](std::string d) {
    // Duplicates are dropped, keeping the first and so most likely position.
    if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(std::move(d));
  };
  // Date folders are trailing runs of digits (YYYY, MM, DD).
  size_t dated = 0;
  while (dated < 3 && dated < parts.size() && allDigits(parts[parts.size() - 1 - dated])) ++dated;
  // For "Trips/2024/06/15", dated is 3 and the candidates are "Trips/2024/06/15", "Trips/2024/06",
  // "Trips/2024", "Trips" and, at n == 1, "". When every part is digits, the last round has n == 0
  // and is skipped.
  for (size_t drop = 0; drop <= dated; ++drop) {
    const size_t n = parts.size() - drop;
    if (n == 0) continue;
    add(joined(parts, n));
    if (n == 1) add("");  // the root album, named after the library
    // "Trips/Trips" also yields "Trips".
    if (n >= 2 && parts[n - 1] == parts[n - 2]) add(joined(parts, n - 1));  // a folder's own photos
  }
  return dirs;
}

}  // namespace

LibraryPlace libraryPlace(const manifest::Entry& e, const std::map<std::string, std::string>& learned) {
  const std::string path = paths::clean(e.Path.empty() ? e.Filename : e.Path);
  // A path without '/' lies at the backup root, so its backup directory is "".
  const std::string backupDir = path.find('/') == std::string::npos ? "" : paths::dir(path);
  const std::string name = paths::base(path);
  for (const std::string& dir : candidateDirs(backupDir)) {
    // The root candidate "" is tried with the bare file name, with no leading slash.
    if (pathids::assetIdentifier(dir.empty() ? name : dir + "/" + name) == e.ID) return {dir, true};
  }
  // A learned directory is not proven for this entry.
  if (auto found = learned.find(backupDir); found != learned.end()) return {found->second, false};
  return {backupDir, false};
}

bool isPreviewEntry(const manifest::Entry& e) { return isPreviewNameOf(e.Filename, e.ID); }

}  // namespace keepframe
