/*
 * Tests the asset records the folder library builds from files: dates, positions, ratings, sizes
 * and orientation come from the embedded EXIF and XMP, and the file time is used where no date can
 * be read. Sibling files that share a stem are grouped into one asset with several resources, and
 * an edit file becomes the adjustment data of a content editing input. The tests also cover
 * headers that cannot be read, the parser of EXIF date strings, and lookups by identifier.
 * Expected dates assume the zone that LocalZone sets, three hours east of UTC.
 */
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "library_fixture.h"
#include "local_zone.h"
#include "platform/folder/metadata/metadata.h"

namespace keepframe::platform::folder::testing {
namespace {

class AssetsTest : public LibraryFixture {
 protected:
  // Looks an album up by title and lists its assets in the given order. A missing album records a
  // failure but returns an empty vector, so the caller's size assertion fails instead of
  // dereferencing null.
  std::vector<PhotoAsset> listAlbum(FolderLibrary& library, const std::string& title,
                                    AssetOrder order = AssetOrder::Library) {
    auto albums = library.fetchAlbums();
    const Collection* album = titled(albums, title);
    EXPECT_NE(album, nullptr) << title;
    return album ? library.fetchAssetsInCollection(*album, AssetFetchOptions{order}) : std::vector<PhotoAsset>{};
  }
};

TEST_F(AssetsTest, ValuesComeFromTheExifBlock) {
  // The asset without an offset is read in this zone. Its expected instant assumes UTC+3.
  LocalZone zone;
  SampleImage withOffset;
  withOffset.dateTimeOriginal = "2021:07:04 10:20:30";
  withOffset.offsetTimeOriginal = "-05:30";
  withOffset.latitude = 48.858222;
  withOffset.longitude = -2.2945;
  withOffset.xmpRating = 5;
  SampleImage localTime;
  localTime.dateTimeOriginal = "2021:07:04 10:20:30";
  localTime.exifRating = 5;
  SampleImage sideways;
  sideways.width = 80;
  sideways.height = 30;
  // Orientation 6 turns the image on its side, so the stored 80x30 must list as 30x80.
  sideways.orientation = 6;
  sideways.xmpRating = 4;
  image("A/offset.jpg", withOffset);
  image("A/local.jpg", localTime);
  std::string rotated = image("A/sideways.jpg", sideways);
  // Both the access and modification times are set to 1600000000 s plus 250 ms, so the check below
  // shows that the fraction is dropped and the date is not rounded.
  struct timespec times[2] = {{1'600'000'000, 250'000'000}, {1'600'000'000, 250'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, rotated.c_str(), times, 0), 0);

  auto assets = listAlbum(*open(), "A");
  ASSERT_EQ(assets.size(), 3u);
  // The default library order sorts by file name bytes, which fixes these indices.
  const auto& local = assets[0];  // names in byte order: local, offset, sideways
  const auto& offset = assets[1];
  const auto& side = assets[2];

  // 10:20:30 at -05:30 is 15:50:30 UTC, so 5 h 30 min (19800 s) is added to the UTC reading
  // 1625394030.
  EXPECT_EQ(unixOf(offset.creationDate), 1625394030 + 5 * 3600 + 30 * 60);  // 10:20:30-05:30
  // With no offset the local UTC+3 applies: 10:20:30 local is 07:20:30 UTC, 10800 s earlier.
  EXPECT_EQ(unixOf(local.creationDate), 1625394030 - 3 * 3600);             // local zone UTC+3
  ASSERT_TRUE(offset.location.has_value());
  EXPECT_NEAR(offset.location->latitude, 48.858222, 1e-6);
  EXPECT_NEAR(offset.location->longitude, -2.2945, 1e-6);
  EXPECT_FALSE(local.location.has_value());
  EXPECT_TRUE(offset.isFavorite);  // XMP rating 5
  EXPECT_TRUE(local.isFavorite);   // EXIF rating 5
  EXPECT_FALSE(side.isFavorite);   // rating 4

  EXPECT_EQ(side.pixelWidth, 30u);  // turned on its side by orientation 6
  EXPECT_EQ(side.pixelHeight, 80u);
  EXPECT_EQ(local.pixelWidth, 64u);
  EXPECT_EQ(local.pixelHeight, 48u);
  // No date inside: the file's modification time, to the second.
  EXPECT_EQ(unixOf(side.creationDate), 1'600'000'000);
  EXPECT_EQ(unixOf(side.modificationDate), 1'600'000'000);

  // Plain stills share these values. Cloud sharing is answered as false, while the cloud
  // identifier stays unanswered.
  for (const auto& a : assets) {
    EXPECT_EQ(a.mediaType, 1);
    EXPECT_EQ(a.playbackStyle, 1);
    EXPECT_EQ(a.sourceType, 1u);
    EXPECT_FALSE(a.hasAdjustments);
    EXPECT_EQ(a.isCloudShared.state, Probe<bool>::State::Answered);
    EXPECT_FALSE(a.isCloudShared.value);
    EXPECT_FALSE(a.cloudIdentifier.isAnswered());
  }
}

TEST_F(AssetsTest, CreationOrderIsOldestFirst) {
  SampleImage older, newer;
  older.dateTimeOriginal = "2001:01:01 00:00:00";
  older.offsetTimeOriginal = "+00:00";
  newer.dateTimeOriginal = "2020:01:01 00:00:00";
  newer.offsetTimeOriginal = "+00:00";
  // The name order (a before b) is the reverse of the date order (b is older), so the two orders
  // give different first assets.
  image("A/a.jpg", newer);
  image("A/b.jpg", older);
  auto library = open();
  auto byName = listAlbum(*library, "A");
  auto byDate = listAlbum(*library, "A", AssetOrder::CreationDateAscending);
  ASSERT_EQ(byDate.size(), 2u);
  EXPECT_EQ(byName[0].localIdentifier, assetIdentifier("A/a.jpg"));
  EXPECT_EQ(byDate[0].localIdentifier, assetIdentifier("A/b.jpg"));
}

// Eight files make five assets. The MOV joins the HEIC as its paired video, the CR2 joins the JPG
// as its raw alternate and the AAE joins the jpg as its edit. The mp4 and m4a have no companions
// and stand alone.
TEST_F(AssetsTest, CompanionsBecomeResourcesOfOneAsset) {
  image("A/IMG_1.HEIC");
  file("A/IMG_1.MOV", "movie bytes");
  image("A/IMG_2.JPG");
  file("A/IMG_2.CR2", "raw bytes");
  image("A/IMG_3.jpg");
  file("A/IMG_3.AAE",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
       "<key>adjustmentBaseVersion</key><integer>0</integer>"
       "<key>adjustmentData</key><data>AAAA</data>"
       "<key>adjustmentFormatIdentifier</key><string>com.apple.photo</string>"
       "<key>adjustmentFormatVersion</key><string>1.4</string>"
       "</dict></plist>\n");
  file("A/clip.mp4", "mp4 bytes");
  file("A/voice.m4a", "m4a bytes");

  auto library = open();
  auto assets = listAlbum(*library, "A");
  ASSERT_EQ(assets.size(), 5u);
  struct Expected {
    std::string main;
    int64_t mediaType;
    uint64_t subtypes;
    int64_t playback;
    std::vector<std::pair<int64_t, std::string>> resources;  // type, uti
  };
  // One row per asset in name order. Each row gives the main file, the media type, subtypes and
  // playback style, then the resources as (type, UTI) pairs with the main file first.
  std::vector<Expected> expected{
      {"IMG_1.HEIC", 1, 8, 3, {{1, "public.heic"}, {9, "com.apple.quicktime-movie"}}},
      {"IMG_2.JPG", 1, 0, 1, {{1, "public.jpeg"}, {4, "com.canon.cr2-raw-image"}}},
      {"IMG_3.jpg", 1, 0, 1, {{1, "public.jpeg"}, {7, "com.apple.photos.adjustment-data"}}},
      {"clip.mp4", 2, 0, 4, {{2, "public.mpeg-4"}}},
      {"voice.m4a", 3, 0, 0, {{3, "com.apple.m4a-audio"}}},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    const auto& a = assets[i];
    EXPECT_EQ(a.localIdentifier, assetIdentifier("A/" + e.main));
    EXPECT_EQ(a.mediaType, e.mediaType) << e.main;
    EXPECT_EQ(a.mediaSubtypes, e.subtypes) << e.main;
    EXPECT_EQ(a.playbackStyle, e.playback) << e.main;
    // Resources are asked for separately from the listing. Each one names a real file in the album
    // directory, whose size is checked against stat.
    auto resources = library->assetResources(a);
    ASSERT_TRUE(resources.isAnswered());
    ASSERT_EQ(resources.value.size(), e.resources.size()) << e.main;
    EXPECT_EQ(resources.value[0].originalFilename, e.main);
    for (size_t r = 0; r < e.resources.size(); ++r) {
      EXPECT_EQ(resources.value[r].type, e.resources[r].first) << e.main;
      EXPECT_EQ(resources.value[r].uniformTypeIdentifier, e.resources[r].second) << e.main;
      EXPECT_TRUE(resources.value[r].isLocallyAvailable.value);
      struct stat st {};
      ASSERT_EQ(stat((root() + "/A/" + *resources.value[r].originalFilename).c_str(), &st), 0);
      EXPECT_EQ(resources.value[r].fileSize.value, st.st_size);
    }
  }

  // The HEIC fixture holds a real HEIF only when the writer is available. Only then can its 64x48
  // size be read from the header.
  if (canWriteHeic()) {  // a HEIF file's size comes from its header too
    EXPECT_EQ(assets[0].pixelWidth, 64u);
    EXPECT_EQ(assets[0].pixelHeight, 48u);
  }
  EXPECT_TRUE(assets[2].hasAdjustments);
  // await turns the callback-style request into a returned value. The edit input carries the
  // format identifier and version parsed from the AAE plist, and its full-size path is the main
  // JPEG, not the edit file.
  auto edit = await<std::optional<ContentEditingInput>>(
      [&](auto done) { library->requestContentEditingInput(assets[2], {}, done); });
  ASSERT_TRUE(edit && edit->adjustmentData);
  EXPECT_EQ(edit->adjustmentData->formatIdentifier, "com.apple.photo");
  EXPECT_EQ(edit->adjustmentData->formatVersion, "1.4");
  EXPECT_EQ(edit->fullSizeImagePath, root() + "/A/IMG_3.jpg");

  // A JPEG with a raw alternate but no edit file still gives an input, only without adjustment
  // data. A movie gives an input with no full-size image path.
  auto plain = await<std::optional<ContentEditingInput>>(
      [&](auto done) { library->requestContentEditingInput(assets[1], {}, done); });
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->adjustmentData.has_value());
  auto movie = await<std::optional<ContentEditingInput>>(
      [&](auto done) { library->requestContentEditingInput(assets[3], {}, done); });
  ASSERT_TRUE(movie.has_value());
  EXPECT_FALSE(movie->fullSizeImagePath.has_value());
}

TEST_F(AssetsTest, UnreadableHeadersListAsZeroByZeroWithTheFileDate) {
  std::string good = image("A/good.jpg");
  auto bytes = fs::readFile(good);
  ASSERT_TRUE(bytes);
  file("A/empty.jpg", "");
  file("A/garbage.heic", "this is not an image at all");
  // The first 20 bytes of a valid JPEG: a header that starts correctly but ends before the size.
  file("A/truncated.jpg", bytes->substr(0, 20));
  // A plist cut off mid-dictionary, paired with bad.jpg by its stem.
  file("A/bad.aae", "<plist><dict><key>adjustmentFormatIdentifier</key>");
  image("A/bad.jpg");

  auto library = open();
  auto assets = listAlbum(*library, "A");
  ASSERT_EQ(assets.size(), 5u);  // bad, empty, garbage, good, truncated
  // Indices 1, 2 and 4 are empty.jpg, garbage.heic and truncated.jpg. Without a readable header
  // they list as 0x0, and their creation date falls back to the file's modification time.
  for (size_t i : {1u, 2u, 4u}) {
    EXPECT_EQ(assets[i].pixelWidth, 0u) << i;
    EXPECT_EQ(assets[i].pixelHeight, 0u) << i;
    EXPECT_EQ(assets[i].creationDate, assets[i].modificationDate) << i;
  }
  // An edit file that is not a property list still marks the edit.
  EXPECT_TRUE(assets[0].hasAdjustments);
  auto edit = await<std::optional<ContentEditingInput>>(
      [&](auto done) { library->requestContentEditingInput(assets[0], {}, done); });
  ASSERT_TRUE(edit && edit->adjustmentData);
  // The edit still yields adjustment data, but no format identifier, because the plist could not
  // be parsed.
  EXPECT_FALSE(edit->adjustmentData->formatIdentifier.has_value());
}

// +02:00 subtracts 7200 s (1625386830) and -07:00 adds 25200 s (1625419230). An empty or
// unparseable offset falls back to the local UTC+3. Dashes are accepted when both date separators
// match. Blank, all-zero, month 13, hour 25, mixed separators and empty strings give no instant.
TEST(ExifDate, ParsesDatesAndOffsets) {
  LocalZone zone;
  struct Case {
    std::string date, offset;
    std::optional<int64_t> unix;
  };
  std::vector<Case> cases{
      {"2021:07:04 10:20:30", "+02:00", 1625386830},
      {"2021:07:04 10:20:30", "-07:00", 1625419230},
      {"2021:07:04 10:20:30", "+00:00", 1625394030},
      {"2021-07-04 10:20:30", "+00:00", 1625394030},
      {"2021:07:04 10:20:30", "", 1625394030 - 3 * 3600},
      {"2021:07:04 10:20:30", "garbage", 1625394030 - 3 * 3600},
      {"    :  :     :  :  ", "+02:00", std::nullopt},
      {"0000:00:00 00:00:00", "", std::nullopt},
      {"2021:13:04 10:20:30", "", std::nullopt},
      {"2021:07-04 10:20:30", "", std::nullopt},             // separators that differ
      {"2021:7:04 10:20:30", "+00:00", 1625394030},          // a one-digit month, off the fixed layout
      {"2021:07:04 10:20:30.25", "+00:00", 1625394030},      // a fraction after the seconds
      {"2021:07:04 25:20:30", "+00:00", std::nullopt},       // an hour past the day
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseExifDate(c.date, c.offset), c.unix) << c.date << " " << c.offset;
}

// The cached record keeps the offset in minutes; read back as the instant.
TEST(ExifDate, CreationInstantTakesTheOffsetInMinutes) {
  LocalZone zone;
  struct Case {
    std::string local;
    std::optional<int> offsetMinutes;
    std::optional<int64_t> unix;
  };
  const Case cases[] = {
      {"2021-07-04 10:20:30", -330, 1625394030 + 330 * 60},
      {"2021-07-04 10:20:30", 345, 1625394030 - 345 * 60},
      {"2021-07-04 10:20:30", 0, 1625394030},
      {"2021-07-04 10:20:30", std::nullopt, 1625394030 - 3 * 3600},  // local time
      {"2021-07-04 10:20:30", 19 * 60, 1625394030 - 3 * 3600},       // no zone is that far: local time
      {"", 0, std::nullopt},
      {"not a date", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh record per case, so no field carries over from an earlier case.
    FileMetadata metadata;
    metadata.creationLocal = c.local;
    metadata.creationOffsetMinutes = c.offsetMinutes;
    EXPECT_EQ(creationInstant(metadata), c.unix) << c.local << " " << c.offsetMinutes.value_or(-1);
  }
}

// later.jpg is written after the walk that fetchAlbums triggered, yet a lookup by identifier still
// finds it. Results follow the requested order, and the unknown "nope" is dropped, not reported.
TEST_F(AssetsTest, FetchByIdentifierFindsFilesAddedAfterTheWalk) {
  image("A/first.jpg");
  auto library = open();
  ASSERT_EQ(library->fetchAlbums().size(), 1u);
  image("A/later.jpg");
  auto found = library->fetchAssets({assetIdentifier("A/later.jpg"), assetIdentifier("A/first.jpg"), "nope"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].localIdentifier, assetIdentifier("A/later.jpg"));
  EXPECT_TRUE(library->fetchAssets({"nope"}).empty());
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
