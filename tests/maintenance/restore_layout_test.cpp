/*
 * Checks two functions of the restore layout. libraryPlace reads a manifest entry's backup path
 * back into the library directory it belongs in, and says whether that place is proven by the
 * entry's identifier. isPreviewEntry tells a preview file by its name. The place cases pair
 * identifiers from library_ids.h with backup paths in each layout: date folders, clash suffixes
 * and folders nested under their own name. A map of learned directories is also passed, and the
 * unproven cases show it in use.
 */
#include "maintenance/restore_layout.h"

#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "library_ids.h"

namespace keepframe {
namespace {

using testing::kFamilyImg2;
using testing::kRootImg0;
using testing::kTripsImg1;
using testing::kTripsImg3;
using testing::kTripsImg4;
using testing::makeEntry;


struct PlaceCase {
  std::string name;
  std::string id;
  std::string backupPath;
  std::string dir;
  bool proven;
};

class LibraryPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(LibraryPlaceTest, ReadsTheBackupPathBackIntoTheLibrary) {
  const PlaceCase& c = GetParam();
  // Maps backup directory names to library directories: Pictures to the root, written as an empty
  // string, and Old Trips to Trips.
  const std::map<std::string, std::string> learned = {{"Pictures", ""}, {"Old Trips", "Trips"}};
  // The size of 5 plays no part in the place; only the identifier and the backup path do.
  LibraryPlace place = libraryPlace(makeEntry(c.id, c.backupPath, 5), learned);
  EXPECT_EQ(place.dir, c.dir);
  EXPECT_EQ(place.proven, c.proven);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LibraryPlaceTest,
    ::testing::Values(
        PlaceCase{"AlbumAsItIs", kTripsImg1, "Trips/IMG_1.JPG", "Trips", true},
        PlaceCase{"RootAlbumNamedAfterTheLibrary", kRootImg0, "Pictures/IMG_0.JPG", "", true},
        PlaceCase{"FoldersOwnPhotos", kFamilyImg2, "Family/Family/IMG_2.JPG", "Family", true},
        PlaceCase{"DateFolders", kTripsImg3, "Trips/2024/05/17/IMG_3.JPG", "Trips", true},
        PlaceCase{"ClashSuffix", kTripsImg4, "Trips (DD741B54-B312-F2C0-A9DD-8A5222764F40_L0_040)/IMG_4.JPG",
                  "Trips", true},
        // Not the folder library's identifier: where another file of the
        // directory came from, else the backup's own directory.
        PlaceCase{"UnprovenInALearnedDirectory", "OTHER-ID/L0/001", "Pictures/IMG_9.JPG", "", false},
        PlaceCase{"UnprovenRenamedAlbum", "OTHER-ID/L0/001", "Old Trips/x.jpg", "Trips", false},
        PlaceCase{"UnprovenMirrorsTheBackup", "OTHER-ID/L0/001", "Family/Kids/x.jpg", "Family/Kids", false},
        PlaceCase{"UnprovenAtTheTop", "OTHER-ID/L0/001", "x.jpg", "", false},
        // The identifier of another path is not taken for this one.
        PlaceCase{"IdentifierOfAnotherFile", kTripsImg1, "Trips/IMG_2.JPG", "Trips", false}),
    [](const auto& info) { return info.param.name; });

// A preview name has an index of at least four digits, an underscore, an identifier belonging to
// the entry's asset, and an extension; a name with any of these wrong is not a preview.
TEST(PreviewEntry, IsNamedByIndexAndIdentifier) {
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
    // Every name is tried under kTripsImg1's entry, so the asset named by the identifier in the
    // file name decides the answer.
    manifest::Entry e = makeEntry(kTripsImg1, "Trips/" + c.filename, 5);
    EXPECT_EQ(isPreviewEntry(e), c.preview) << c.filename;
  }
}

}  // namespace
}  // namespace keepframe
