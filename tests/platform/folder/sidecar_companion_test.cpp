// Another program's .xmp beside a photo joins the asset of its stem as one
// of its resources, so that an originals backup copies it.
#include <fcntl.h>
#include <sys/stat.h>

#include "library_fixture.h"
#include "platform/folder/walk/library_walk.h"
#include "platform/folder/walk/media_types.h"

namespace keepframe::platform::folder::testing {
namespace {

TEST(SidecarCompanion, JoinsTheFirstAssetOfItsStem) {
  auto entry = [](std::string name) { return FileEntry{name, 1, 1, mediaKindForName(name)}; };
  struct Case {
    std::vector<std::string> files;    // sorted by name
    std::vector<std::string> assets;  // per asset: main|sidecar
  };
  const std::vector<Case> cases{
      {{"IMG_1.JPG", "IMG_1.xmp"}, {"IMG_1.JPG|IMG_1.xmp"}},
      {{"IMG_2.CR2", "IMG_2.JPG", "IMG_2.XMP"}, {"IMG_2.JPG|IMG_2.XMP"}},
      {{"IMG_3.HEIC", "IMG_3.MOV", "img_3.xmp"}, {"IMG_3.HEIC|img_3.xmp"}},
      {{"a.xmp"}, {}},
      {{"b.jpg", "b.png", "b.xmp"}, {"b.jpg|b.xmp", "b.png|"}},
      {{"c.mov", "c.xmp"}, {"c.mov|c.xmp"}},
  };
  for (const auto& c : cases) {
    std::vector<FileEntry> files;
    for (const auto& name : c.files) files.push_back(entry(name));
    std::vector<std::string> got;
    for (const auto& a : groupAssets(files, "dir")) {
      got.push_back(a.main.name + "|" + (a.sidecar ? a.sidecar->name : ""));
    }
    EXPECT_EQ(got, c.assets) << c.files[0];
  }
}

class SidecarCompanionLibrary : public LibraryFixture {};

TEST_F(SidecarCompanionLibrary, IsListedAsTheLastResourceWithItsNameAndSize) {
  image("A/IMG_1.JPG");
  file("A/IMG_1.AAE", "<plist><dict></dict></plist>");
  file("A/IMG_1.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  file("A/lonely.xmp", "<x:xmpmeta/>");
  auto library = open();
  auto found = library->fetchAssets({assetIdentifier("A/IMG_1.JPG")});
  ASSERT_EQ(found.size(), 1u);
  auto resources = library->assetResources(found[0]).value;
  ASSERT_EQ(resources.size(), 3u);
  EXPECT_EQ(resources[1].originalFilename, "IMG_1.AAE");
  EXPECT_EQ(resources[2].originalFilename, "IMG_1.xmp");
  EXPECT_EQ(resources[2].uniformTypeIdentifier, "com.adobe.xmp");
  EXPECT_EQ(resources[2].fileSize.value, 37);
  EXPECT_EQ(resources[2].type, 100);
  // A sidecar without its photo is no asset.
  auto albums = library->fetchAlbums();
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(library->fetchAssetsInCollection(albums[0], {}).size(), 1u);
}

// Each resource says when its own file changed, so a companion edited in
// place (its size kept) tells from its photo.
TEST_F(SidecarCompanionLibrary, EachResourceCarriesItsOwnFilesModificationTime) {
  image("A/IMG_1.JPG");
  file("A/IMG_1.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  auto setTime = [&](const char* name, int64_t seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root() + "/" + name).c_str(), times, 0), 0);
  };
  setTime("A/IMG_1.JPG", 1719828000);
  setTime("A/IMG_1.xmp", 1719828777);
  auto library = open();
  auto found = library->fetchAssets({assetIdentifier("A/IMG_1.JPG")});
  ASSERT_EQ(found.size(), 1u);
  auto resources = library->assetResources(found[0]).value;
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0].modificationDate, Date(std::chrono::seconds(1719828000)));
  EXPECT_EQ(resources[1].modificationDate, Date(std::chrono::seconds(1719828777)));
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
