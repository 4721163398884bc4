#include "maintenance/placed_scope.h"

#include <algorithm>

#include "base/backup_names.h"
#include "base/paths.h"
#include "base/preview_names.h"
#include "base/text.h"
#include "manifest/extra_files.h"

namespace keepframe {
namespace {

// "a/b/c.jpg" -> "a/b"; "" at the root.
std::string dirOf(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(rel.substr(0, slash));
}

std::string_view nameOf(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// "IMG_1.JPG" -> "IMG_1"; a name without an extension is its own stem.
std::string_view stemOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string joinStem(const std::string& dir, std::string_view stem) {
  return dir + "/" + std::string(stem);
}

// Whether `rel` lies in the staging root or a staging directory beside a
// destination: all of it is a run's.
bool inStaging(std::string_view rel) {
  for (size_t from = 0; from < rel.size();) {
    const size_t to = std::min(rel.find('/', from), rel.size());
    if (to == rel.size()) return false;  // the file's own name
    const std::string_view part = rel.substr(from, to - from);
    if ((from == 0 && part == kStagingDirName) || part.starts_with(std::string(kStagingDirName) + "-")) return true;
    from = to + 1;
  }
  return false;
}

}  // namespace

PlacedScope::PlacedScope(const manifest::EntryMap& entries, const std::vector<std::string>& files) {
  std::unordered_set<std::string> recordedIDs;
  for (const auto& [id, entry] : entries) {
    recordedIDs.insert(sanitizedAssetIdentifier(id));
    bool main = true;
    for (const manifest::RecordedFile& file : manifest::recordedFiles(entry)) {
      auto inside = paths::insideRoot(".", file.path);
      if (!inside || *inside == ".") continue;
      const std::string dir = dirOf(*inside);
      const std::string_view name = nameOf(*inside);
      albumDirs_.insert(dir);
      stems_.insert(joinStem(dir, stemOf(name)));
      // A preview's extension says nothing of the originals.
      if (!(main && isPreviewNameOf(name, id))) originalExtensions_.insert(foldCase(paths::ext(name)));
      main = false;
    }
  }
  originalExtensions_.erase("");
  // The preview of a recorded asset proves its directory an album's for
  // previews (an asset of two albums is recorded once, in one of them); not
  // the root's, which holds the user's own files when it holds no record.
  for (const std::string& rel : files) {
    const std::string dir = dirOf(rel);
    const std::string_view part = previewIdentifierPart(nameOf(rel));
    if (!dir.empty() && !albumDirs_.contains(dir) && !part.empty() && recordedIDs.contains(std::string(part))) {
      previewDirs_.insert(dir);
    }
  }
  for (const std::string& rel : files) {
    const std::string dir = dirOf(rel);
    if (albumDirs_.contains(dir) && mainName(nameOf(rel), true)) stems_.insert(joinStem(dir, stemOf(nameOf(rel))));
  }
}

bool PlacedScope::mainName(std::string_view name, bool originals) const {
  if (name.starts_with('.')) return false;
  return !previewIdentifierPart(name).empty() ||
         (originals && originalExtensions_.contains(foldCase(paths::ext(name))));
}

bool PlacedScope::placedName(const std::string& dir, std::string_view name, bool originals) const {
  if (mainName(name, originals) || isWriterTemporary(name, dir.empty())) return true;
  if (!name.ends_with(".xmp") && !name.ends_with(".json")) return false;
  // A sidecar: beside a file of its stem, or named after a preview or an
  // original; the whole-name form ("IMG_1.png.xmp") also where a file of
  // the inner stem is (it exists because two files share that stem).
  const std::string_view stem = stemOf(name);
  if (indexPrefixLength(stem) > 0 || mainName(stem, originals)) return true;
  return originals && (stems_.contains(joinStem(dir, stem)) || stems_.contains(joinStem(dir, stemOf(stem))));
}

bool PlacedScope::couldHavePlaced(const std::string& rel) const {
  if (inStaging(rel)) return true;
  const std::string dir = dirOf(rel);
  if (albumDirs_.contains(dir)) return placedName(dir, nameOf(rel), true);
  return previewDirs_.contains(dir) && placedName(dir, nameOf(rel), false);
}

}  // namespace keepframe
