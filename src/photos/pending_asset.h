#pragma once

#include <string>
#include <vector>

#include "photos/records.h"

namespace keepframe {

// One asset scheduled for export, with where it goes: what the pipeline
// exports and what its sidecars describe.
struct pendingAsset {
  Asset asset;
  std::string root;   // the backup's destination directory (--out)
  std::string path;   // the directory the file is written into
  std::string album;  // album label: empty for export, the title for backup-all
  // The recorded path (below `root`) of the file this export replaces: set
  // when backup-all exports an asset again because its source changed or
  // its recorded files are damaged.
  std::string replaces{};
  // Exported again because the backup lost or damaged its recorded files,
  // not because the library's changed.
  bool repairs = false;
  // The recorded paths (below `root`) of the further files of the entry
  // this export replaces: those the new export no longer places (a
  // companion removed from the library) go once it is recorded.
  std::vector<std::string> replacesExtraFiles{};

  // The backup root; an asset given no root keeps its bookkeeping in its
  // own directory.
  const std::string& backupRoot() const { return root.empty() ? path : root; }
};

}  // namespace keepframe
