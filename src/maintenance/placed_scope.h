#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "manifest/types.h"

// Which files below a backup a keepframe run could have placed, so that
// cleanup judges only those: a backup may share its directory with the
// user's own files (made with --init in a home directory, say), and a file
// keepframe could not have written is never an orphan, whatever the
// manifest lacks.
namespace keepframe {

class PlacedScope {
 public:
  // From the backup's records and the relative paths ("/"-separated, as
  // the backup walk gives them) of the files below it.
  PlacedScope(const manifest::EntryMap& entries, const std::vector<std::string>& files);

  // Whether a run could have placed the file at `rel`: anything in a
  // staging directory; otherwise a file in an album directory (one holding
  // a recorded file) with a name keepframe gives there: a preview's
  // ("<index>_<identifier>.<ext>"), an original's (an extension the
  // backup's originals carry, letter case aside), a sidecar of either, or a
  // temporary of the sidecar writer. A directory below the root that holds
  // the preview of a recorded asset is an album's for previews, their
  // sidecars and the temporaries.
  bool couldHavePlaced(const std::string& rel) const;

 private:
  bool mainName(std::string_view name, bool originals) const;
  bool placedName(const std::string& dir, std::string_view name, bool originals) const;

  std::unordered_set<std::string> albumDirs_;           // "" for the root
  std::unordered_set<std::string> previewDirs_;         // never the root
  std::unordered_set<std::string> originalExtensions_;  // folded, with the dot
  std::unordered_set<std::string> stems_;               // dir/stem of the files sidecars may describe
};

}  // namespace keepframe
