/*
 * Checks that a folder-backed library is refused exactly when its location can't be listed, and
 * that accessProblem then gives a line explaining why, naming the location.
 */
#include <gtest/gtest.h>

#include "platform/folder/install.h"
#include "support/scratch_dir.h"

namespace keepframe::platform::folder {
namespace {

TEST(FolderLibraryAccess, DeniedExactlyWhenTheFolderCannotBeListedAndSaysWhy) {
  testing::ScratchDir scratch;
  scratch.write("library/a.jpg", "x");
  const std::string file = scratch.write("file.jpg", "x");
  struct Case {
    std::string location;
    std::optional<std::string> problem;
  };
  // With the location and the second argument both empty, there is no path to name, so the message
  // reports that both settings are unset.
  const Case cases[] = {
      {scratch / "library", std::nullopt},
      {scratch / "missing", "keepframe: photo library " + scratch / "missing" + ": no such file or directory"},
      {file, "keepframe: photo library " + file + ": not a directory"},
      {"", "keepframe: no photo library: KEEPFRAME_LIBRARY and HOME are both unset"},
  };
  for (const Case& c : cases) {
    auto library = makeFolderLibrary(c.location, "");
    EXPECT_EQ(library->accessProblem(), c.problem) << c.location;
    EXPECT_EQ(library->authorizationStatus(),
              c.problem ? AuthorizationStatus::Denied : AuthorizationStatus::Authorized)
        << c.location;
  }
}

}  // namespace
}  // namespace keepframe::platform::folder
