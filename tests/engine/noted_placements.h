#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/file_system.h"
#include "base/paths.h"
#include "engine/placement_note.h"

namespace keepframe::testing {

// Notes the file at `relPath` below the backup `root` as a run notes a file
// it is about to place for `assetID` (a further resource when `extra`): the
// file as it is now is what the note says was placed.
inline void notePlaced(const std::string& root, const std::string& assetID, const std::string& relPath,
                       bool extra = false) {
  RealFileSystem fs;
  PlacementNote note(fs, root);
  const std::string path = paths::join({root, relPath});
  auto added = note.add(assetID, path, path, extra);
  EXPECT_TRUE(added) << added.error().message;
}

}  // namespace keepframe::testing
