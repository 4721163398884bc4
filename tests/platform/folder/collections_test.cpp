/*
 * Tests how the folder library turns a directory tree into collections. Directories with media
 * become albums, a directory that also holds media-bearing subdirectories becomes a folder, and
 * everything is ordered by name bytes. The tree helper rebuilds the whole hierarchy for a single
 * equality check. Other tests cover skipped entries, stable SHA-256-based identifiers, titles that
 * are not UTF-8, the grouping of companion files into assets (through groupAssets directly), and a
 * root that is missing or not a directory.
 */
#include <regex>
#include <unistd.h>

#include "library_fixture.h"
#include "platform/folder/walk/library_walk.h"

namespace keepframe::platform::folder::testing {
namespace {

// A title, kind and children tree, so a whole hierarchy can be compared in one expectation.
struct Node {
  std::string title;
  CollectionKind kind;
  std::vector<Node> children;
  bool operator==(const Node&) const = default;
};

// Recurses only into Folder collections, fetching their children from the library. Albums stay
// leaves.
std::vector<Node> tree(FolderLibrary& library, const std::vector<Collection>& level) {
  std::vector<Node> out;
  for (const auto& c : level) {
    Node node{c.localizedTitle.value_or("?"), c.kind, {}};
    if (c.kind == CollectionKind::Folder) node.children = tree(library, library.fetchCollectionsInFolder(c));
    out.push_back(std::move(node));
  }
  return out;
}

std::vector<std::string> titles(const std::vector<Collection>& collections) {
  std::vector<std::string> out;
  for (const auto& c : collections) out.push_back(c.localizedTitle.value_or("?"));
  return out;
}

class CollectionsTest : public LibraryFixture {};

// Empty directories, and directories whose only files are not media (a text file, a lone edit
// file), produce no collection.
TEST_F(CollectionsTest, DirectoriesBecomeAlbumsAndFoldersInByteOrder) {
  image("top.jpg");
  image("Trips/2023 Été/a.jpg");
  image("Trips/2023 Été/Day 1/b.jpg");
  image("Trips/Zoo/c.png");
  image("Trips/apple/d.jpg");
  image("Trips/cover.jpg");
  image("Family/e.jpg");
  ASSERT_TRUE(fs::mkdirAll(root() + "/Empty/Deeper", 0755));
  file("Notes/readme.txt", "not media");
  file("Edits/only.aae", "<plist/>");

  auto library = open();
  using K = CollectionKind;
  // Root files form the first album. A directory with both files and subdirectories becomes a
  // folder whose first child is an album of the same name for its own files. Byte order puts
  // digits before capitals before lowercase, so "Zoo" precedes "apple".
  std::vector<Node> expected{
      {"library", K::Album, {}},
      {"Family", K::Album, {}},
      {"Trips",
       K::Folder,
       {{"Trips", K::Album, {}},
        {"2023 Été", K::Folder, {{"2023 Été", K::Album, {}}, {"Day 1", K::Album, {}}}},
        {"Zoo", K::Album, {}},
        {"apple", K::Album, {}}}},
  };
  EXPECT_EQ(tree(*library, library->fetchTopLevelUserCollections()), expected);
  // fetchAlbums flattens the same tree depth-first and keeps only the albums.
  EXPECT_EQ(titles(library->fetchAlbums()),
            (std::vector<std::string>{"library", "Family", "Trips", "2023 Été", "Day 1", "Zoo", "apple"}));
}

TEST_F(CollectionsTest, HiddenNamesSymlinksAndOtherFilesAreSkipped) {
  image("Album/seen.jpg");
  image("Album/.hidden.jpg");
  image(".Hidden Album/x.jpg");
  image("Elsewhere/target.jpg");
  // Symlinks to a file, a directory and the root (a loop), plus a FIFO with an image name, are all
  // skipped. Elsewhere is listed only under its real directory.
  ASSERT_EQ(symlink((root() + "/Elsewhere/target.jpg").c_str(), (root() + "/Album/link.jpg").c_str()), 0);
  ASSERT_EQ(symlink((root() + "/Elsewhere").c_str(), (root() + "/Linked Album").c_str()), 0);
  ASSERT_EQ(symlink(root().c_str(), (root() + "/Album/loop").c_str()), 0);
  ASSERT_EQ(mkfifo((root() + "/Album/pipe.jpg").c_str(), 0644), 0);

  auto library = open();
  EXPECT_EQ(titles(library->fetchAlbums()), (std::vector<std::string>{"Album", "Elsewhere"}));
  auto assets = library->fetchAssetsInCollection(*titled(library->fetchAlbums(), "Album"), {});
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(*assets[0].localIdentifier, assetIdentifier("Album/seen.jpg"));
}

TEST_F(CollectionsTest, IdentifiersAreStableUuidsOfTheRelativePath) {
  image("A/B/x.jpg");
  image("A/y.jpg");
  auto first = open();
  // A separate instance must produce the same identifiers, so they depend on the path alone.
  auto second = open();
  std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/L0/0(40|01)");

  auto top = first->fetchTopLevelUserCollections();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].kind, CollectionKind::Folder);
  EXPECT_EQ(top[0].localIdentifier, folderIdentifier("A"));
  auto inside = first->fetchCollectionsInFolder(top[0]);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[0].localIdentifier, albumIdentifier("A"));
  EXPECT_EQ(inside[1].localIdentifier, albumIdentifier("A/B"));
  // The same directory's album and folder identifiers must differ, since the kind is hashed with
  // the path.
  EXPECT_NE(albumIdentifier("A"), folderIdentifier("A"));
  for (const auto& c : {top[0], inside[0], inside[1]}) EXPECT_TRUE(std::regex_match(*c.localIdentifier, shape));

  auto asset = first->fetchAssetsInCollection(inside[1], {});
  ASSERT_EQ(asset.size(), 1u);
  EXPECT_TRUE(std::regex_match(*asset[0].localIdentifier, shape));
  // Asset identifiers end in /L0/001. The root album's value below ends in /L0/040.
  EXPECT_TRUE(asset[0].localIdentifier->ends_with("/L0/001"));
  EXPECT_EQ(second->fetchAssets({*asset[0].localIdentifier}).size(), 1u);
  // Known values pin the recipe: SHA-256 of the kind prefix and the path.
  EXPECT_EQ(assetIdentifier("A/y.jpg"), "5342D8EE-1A81-8B84-D400-D15B280ED38F/L0/001");
  EXPECT_EQ(albumIdentifier(""), "F033AFEE-B937-A8A9-6572-9C90735C04BE/L0/040");
  // Only albums are returned, so the folder's identifier is ignored and one collection remains.
  EXPECT_EQ(first->fetchAssetCollections({*inside[1].localIdentifier, *top[0].localIdentifier}).size(), 1u);
}

TEST_F(CollectionsTest, NamesThatAreNotUtf8AreShownWithReplacementCharacters) {
  std::string badDir = "Caf\xE9";
  std::string badFile = "photo\xFF.jpg";
  image(badDir + "/" + badFile);
  auto library = open();
  auto albums = library->fetchAlbums();
  ASSERT_EQ(albums.size(), 1u);
  // The invalid byte in the directory name is shown as the replacement character, while the
  // identifier still hashes the raw bytes.
  EXPECT_EQ(albums[0].localizedTitle, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(albums[0].localIdentifier, albumIdentifier(badDir));
  auto assets = library->fetchAssetsInCollection(albums[0], {});
  ASSERT_EQ(assets.size(), 1u);
  // A 64x48 size proves the file was opened by its original bytes, not by the displayed title.
  EXPECT_EQ(assets[0].pixelWidth, 64u);  // the real file was read
  auto resources = library->assetResources(assets[0]);
  ASSERT_EQ(resources.value.size(), 1u);
  EXPECT_EQ(resources.value[0].originalFilename, "photo\xEF\xBF\xBD.jpg");
}

// Stems match without regard to case (IMG_4.png takes img_4.MOV). A lone edit file makes no asset.
// Two stills or a still and a raw alternate of non-matching kinds stay separate. A still takes
// only one video, so f.mp4 stands alone. Audio takes no video.
TEST(GroupAssets, CompanionsJoinTheirStill) {
  auto entry = [](std::string name) { return FileEntry{name, 1, 1, mediaKindForName(name)}; };
  struct Case {
    std::vector<std::string> files;  // sorted by name
    // per asset: main|paired|alternate|adjustment
    std::vector<std::string> assets;
  };
  std::vector<Case> cases{
      {{"IMG_1.HEIC", "IMG_1.MOV"}, {"IMG_1.HEIC|IMG_1.MOV||"}},
      {{"IMG_2.CR2", "IMG_2.JPG"}, {"IMG_2.JPG||IMG_2.CR2|"}},
      {{"IMG_3.AAE", "IMG_3.jpg"}, {"IMG_3.jpg|||IMG_3.AAE"}},
      {{"IMG_4.png", "img_4.MOV"}, {"IMG_4.png|img_4.MOV||"}},
      {{"a.dng"}, {"a.dng|||"}},
      {{"b.mov"}, {"b.mov|||"}},
      {{"c.aae"}, {}},
      {{"d.jpg", "d.png"}, {"d.jpg|||", "d.png|||"}},
      {{"e.dng", "e.png"}, {"e.dng|||", "e.png|||"}},
      {{"f.jpg", "f.mov", "f.mp4"}, {"f.jpg|f.mov||", "f.mp4|||"}},
      {{"g.m4a", "g.mov"}, {"g.m4a|||", "g.mov|||"}},
  };
  for (const auto& c : cases) {
    std::vector<FileEntry> files;
    for (const auto& name : c.files) files.push_back(entry(name));
    std::vector<std::string> got;
    // Each asset's identifier comes from the directory plus its main file's name.
    for (const auto& a : groupAssets(files, "dir")) {
      auto name = [](const Companion& f) { return f ? f->name : std::string(); };
      got.push_back(a.main.name + "|" + name(a.pairedVideo) + "|" + name(a.alternatePhoto) + "|" +
                    name(a.adjustment));
      EXPECT_EQ(a.identifier, assetIdentifier("dir/" + a.main.name));
    }
    EXPECT_EQ(got, c.assets) << c.files[0];
  }
}

// A missing root reports Denied and lists nothing, without failing. Once the directory exists the
// library is Authorized, and a regular file as root is Denied again.
TEST_F(CollectionsTest, MissingLocationIsDeniedAndListsNothing) {
  FolderLibraryOptions options;
  options.root = scratch_ / "nowhere";
  FolderLibrary library(options);
  EXPECT_EQ(library.authorizationStatus(), AuthorizationStatus::Denied);
  EXPECT_TRUE(library.fetchAlbums().empty());
  EXPECT_TRUE(library.fetchTopLevelUserCollections().empty());

  ASSERT_TRUE(fs::mkdirAll(root(), 0755));
  EXPECT_EQ(open()->authorizationStatus(), AuthorizationStatus::Authorized);
  file("plain-file", "x");
  options.root = root() + "/plain-file";
  EXPECT_EQ(FolderLibrary(options).authorizationStatus(), AuthorizationStatus::Denied);
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
