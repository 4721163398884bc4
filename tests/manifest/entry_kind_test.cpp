/*
 * Checks which filenames isPreviewEntry takes for a preview of one asset: index digits, an
 * underscore, the identifier with its slashes turned to underscores, and an extension. Four and
 * five digits pass; three digits, no extension or another identifier do not.
 */
#include "manifest/entry_kind.h"

#include <gtest/gtest.h>

namespace keepframe::manifest {
namespace {

TEST(PreviewEntry, IsNamedByIndexAndIdentifier) {
  const std::string id = "FA98098C-138A-3FD4-3190-9E3EB50BB41B/L0/001";
  struct Case {
    std::string filename;
    bool preview;
  } cases[] = {
      {"0003_FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001.jpg", true},
      {"12345_FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001.heic", true},
      {"003_FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001.jpg", false},   // three digits
      {"0003_FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001", false},      // no extension
      {"0003_546EBF84-72DB-CEC1-553C-988C392FD356_L0_001.jpg", false},  // another asset
      {"IMG_1.JPG", false},
  };
  for (const Case& c : cases) {
    // Only the filename changes between cases; the path and size stay fixed, so the result can
    // come from the name alone.
    Entry e{id, c.filename, "Trips/" + c.filename, 5};
    EXPECT_EQ(isPreviewEntry(e), c.preview) << c.filename;
  }
}

}  // namespace
}  // namespace keepframe::manifest
