#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "photos/records.h"

// Directory names of a backup: album directories, exclusion, date folders.
namespace keepframe {

// One safe directory name from a title: trimmed, "Untitled" when blank,
// "/" and "\" replaced by "_". A name of only dots ("." or "..") would
// point at the directory itself or its parent, so its dots become "_".
std::string sanitizePathComponent(std::string_view name);

// The directory of each node of one tree level, in order: `levelDir`/the
// sanitized name. Names are compared as sanitized and without regard to
// letter case ("Trip" and "trip " would share one directory, at least on a
// case-insensitive disk): a node whose name the level shares, or which
// would take the place of one of the backup's own files at its root
// (`backupRoot`), is told apart as "Name (sanitized ID)".
std::vector<std::string> collectionDirectories(const std::string& levelDir, const std::vector<CollectionNode>& level,
                                               bool backupRoot);

// Whether an album title equals one of the patterns or matches it as a
// shell-style pattern (a malformed pattern only matches by equality).
bool isExcluded(std::string_view name, const std::vector<std::string>& exclude);

// `base` extended by the date folders of `tmpl` ("YYYY", "MM", "DD" taken
// from the asset's creation date in its own offset), lexically cleaned;
// `base` unchanged without a template or a readable date.
std::string pathWithDateTemplate(const std::string& base, const Asset& a, std::string_view tmpl);

}  // namespace keepframe
