/*
 * Turns album titles and asset dates into directory paths within a backup. sanitizePathComponent
 * makes one title safe to use as a name. collectionDirectories applies it to every node of a tree
 * level and adds the node's ID wherever names would collide. isExcluded filters titles against the
 * user's patterns. pathWithDateTemplate appends year, month and day folders built from an asset's
 * own creation date.
 */
#include "engine/naming.h"

#include <map>

#include <fmt/format.h>

#include "base/backup_names.h"
#include "base/glob.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace keepframe {

// Dots are checked before slashes are replaced. For example, "  a/b " becomes "a_b" and ".."
// becomes "__".
std::string sanitizePathComponent(std::string_view name) {
  std::string out(trimWhiteSpace(name));
  if (out.empty()) return "Untitled";
  if (out == "." || out == "..") return std::string(out.size(), '_');
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '_';
  }
  return out;
}

std::vector<std::string> collectionDirectories(const std::string& levelDir, const std::vector<CollectionNode>& level,
                                               bool backupRoot) {
  std::vector<std::string> names;
  names.reserve(level.size());
  // All names are counted before any is chosen, so every member of a clash gets its ID, not only
  // the later ones. For example, "Trip" and "trip" become "Trip (1)" and "trip (2)".
  std::map<std::string, int> occurrences;
  for (const CollectionNode& node : level) {
    names.push_back(sanitizePathComponent(node.Name));
    ++occurrences[foldCase(names.back())];
  }
  std::vector<std::string> dirs;
  dirs.reserve(level.size());
  for (size_t i = 0; i < level.size(); ++i) {
    std::string& name = names[i];
    const bool clash = occurrences[foldCase(name)] > 1 || (backupRoot && isBackupOwnName(name));
    // A node without an ID keeps its plain name even when it clashes.
    if (clash && !level[i].ID.empty()) name = fmt::format("{} ({})", name, sanitizePathComponent(level[i].ID));
    dirs.push_back(paths::join({levelDir, name}));
  }
  return dirs;
}

bool isExcluded(std::string_view name, const std::vector<std::string>& exclude) {
  for (const std::string& pattern : exclude) {
    // Equality is tried first, so a pattern is also matched literally.
    if (pattern == name || globMatch(pattern, name)) return true;
  }
  return false;
}

std::string pathWithDateTemplate(const std::string& base, const Asset& a, std::string_view tmpl) {
  if (tmpl.empty() || !a.CreationDate) return base;
  auto created = parseRFC3339(*a.CreationDate);
  if (!created) return base;
  // The offset moves the instant to the asset's local clock. Flooring keeps times before the epoch
  // on the previous day: local -1 gives (-1-86399)/86400 = -1.
  int64_t local = created->unixSeconds + created->offsetSeconds;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  CivilDate date = civilFromDays(days);

  const std::pair<std::string_view, std::string> tokens[] = {
      {"YYYY", fmt::format("{:04}", date.year)},
      {"MM", fmt::format("{:02}", date.month)},
      {"DD", fmt::format("{:02}", date.day)},
  };
  std::string expanded;
  size_t i = 0;
  // At each position the tokens are tried in order, and any other character is copied. For the
  // date 2023-07-05, "YYYY/MM" gives "2023/07" and "YYYYMMDD" gives "20230705".
  while (i < tmpl.size()) {
    bool replaced = false;
    for (const auto& [token, value] : tokens) {
      if (tmpl.substr(i, token.size()) == token) {
        expanded += value;
        i += token.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) expanded += tmpl[i++];
  }
  // Cleaning collapses doubled or trailing slashes that the template brings in.
  return paths::clean(base + "/" + expanded);
}

}  // namespace keepframe
