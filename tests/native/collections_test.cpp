/*
 * Tests the two collection listings. One is a flat list of user albums with identifier and title.
 * The other is a tree of folders and albums that nests children in fetch order and reports the
 * backups the library left out. Missing values become empty text in the flat list but Untitled
 * names in the tree.
 */
#include <gtest/gtest.h>

#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"

namespace keepframe::testing {
namespace {

using platform::CollectionKind;

TEST(AlbumListTest, ListsUserAlbumsWithEmptyTextsForMissingValues) {
  ScopedFakeLibrary fake;
  // The album inside this folder still appears in the flat list, while the folder itself does not.
  platform::Collection folder = fake->addFolder("F/L0/040", "Trips");
  fake->addAlbum("A/L0/040", "Summer", &folder);
  // A null identifier and title both print as empty strings.
  fake->addAlbum(std::nullopt, std::nullopt);
  fake->addAlbum("B/L0/040", "");
  // A collection marked as not listed is left out even though it is an album.
  fake->addCollection(CollectionKind::Album, "S/L0/040", "Smart", nullptr, /*listed=*/false);
  EXPECT_DOCUMENT(takeDocument(photos_list_albums_json()),
                  R"({"albums":[{"id":"A/L0/040","title":"Summer"},{"id":"","title":""},)"
                  R"({"id":"B/L0/040","title":""}]})");
}

TEST(AlbumListTest, EmptyLibraryGivesAnEmptyList) {
  ScopedFakeLibrary fake;
  // Compared as exact text, so an empty library prints exactly this.
  EXPECT_EQ(takeDocument(photos_list_albums_json()), R"({"albums":[]})");
}

TEST(TreeTest, NestsFoldersAndAlbumsInFetchOrder) {
  ScopedFakeLibrary fake;
  platform::Collection trips = fake->addFolder("F1", "Trips");
  platform::Collection y2024 = fake->addFolder("F2", "2024", &trips);
  fake->addAlbum("A1", "Rome", &y2024);
  // An empty folder still gets a children array, as every album does.
  fake->addFolder("F3", "Empty", &trips);
  fake->addAlbum("A2", "Loose");
  EXPECT_DOCUMENT(takeDocument(photos_list_tree_json(nullptr)),
                  R"({"collections":[)"
                  R"({"id":"F1","name":"Trips","kind":"folder","children":[)"
                  R"({"id":"F2","name":"2024","kind":"folder","children":[)"
                  R"({"id":"A1","name":"Rome","kind":"album","children":[]}]},)"
                  R"({"id":"F3","name":"Empty","kind":"folder","children":[]}]},)"
                  R"({"id":"A2","name":"Loose","kind":"album","children":[]}]})");
}

TEST(TreeTest, MissingTitleIsUntitledAndMissingIdentifierEmpty) {
  ScopedFakeLibrary fake;
  fake->addAlbum(std::nullopt, std::nullopt);
  fake->addFolder("F", std::nullopt);
  EXPECT_DOCUMENT(takeDocument(photos_list_tree_json(nullptr)),
                  R"({"collections":[{"id":"","name":"Untitled","kind":"album","children":[]},)"
                  R"({"id":"F","name":"Untitled","kind":"folder","children":[]}]})");
}

TEST(TreeTest, OtherKindsOfCollectionAreLeftOut) {
  ScopedFakeLibrary fake;
  // Collections of other kinds are dropped at the top level and inside folders alike.
  fake->addCollection(CollectionKind::Other, "O1", "Shared");
  platform::Collection folder = fake->addFolder("F", "Folder");
  fake->addCollection(CollectionKind::Other, "O2", "Moment", &folder);
  fake->addAlbum("A", "Album", &folder);
  EXPECT_DOCUMENT(takeDocument(photos_list_tree_json(nullptr)),
                  R"({"collections":[{"id":"F","name":"Folder","kind":"folder","children":[)"
                  R"({"id":"A","name":"Album","kind":"album","children":[]}]}]})");
}

// The caller's backup directory reaches the library before it lists (none
// for a null argument), and the backups the library left out follow the
// collections, only when there are any.
TEST(TreeTest, TellsTheLibraryTheDestinationAndListsTheBackupsLeftOut) {
  ScopedFakeLibrary fake;
  fake->addAlbum("A", "Album");
  // With no backups left out, the skippedBackups key is absent.
  EXPECT_DOCUMENT(takeDocument(photos_list_tree_json("/backups/photos")),
                  R"({"collections":[{"id":"A","name":"Album","kind":"album","children":[]}]})");
  fake->skipped = {"/library/Old backup"};
  EXPECT_DOCUMENT(takeDocument(photos_list_tree_json(nullptr)),
                  R"({"collections":[{"id":"A","name":"Album","kind":"album","children":[]}],)"
                  R"("skippedBackups":["/library/Old backup"]})");
  // The null destination of the second call reaches the library as an empty string.
  EXPECT_EQ(fake->leftOutDestinations(), (std::vector<std::string>{"/backups/photos", ""}));
}

}  // namespace
}  // namespace keepframe::testing
