/*
 * Checks the metadata cache the folder library keeps in an SQLite database. The fixture's SetUp
 * builds a library of four images, an edit file and a movie across two albums. listEverything asks
 * for everything a listing command would, including edit inputs, and turns each asset into a
 * comparable line. The reads_ counter shows which files each fresh open() had to read.
 */
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include "library_fixture.h"

namespace keepframe::platform::folder::testing {
namespace {

class CacheTest : public LibraryFixture {
 protected:
  void SetUp() override {
    SampleImage dated;
    dated.dateTimeOriginal = "2019:05:06 07:08:09";
    dated.offsetTimeOriginal = "+00:00";
    dated.latitude = 10;
    dated.longitude = 20;
    image("A/one.jpg", dated);
    image("A/two.png");
    image("A/B/three.jpg");
    image("A/IMG_4.jpg");
    file("A/IMG_4.aae",
         "<plist><dict><key>adjustmentFormatIdentifier</key><string>com.example</string></dict></plist>");
    file("A/B/movie.mov", "movie");
  }

  // Everything a listing command asks of the library.
  std::vector<std::string> listEverything(FolderLibrary& library) {
    std::vector<std::string> lines;
    for (const auto& album : library.fetchAlbums()) {
      for (const auto& asset : library.fetchAssetsInCollection(album, {})) {
        auto edit = await<std::optional<ContentEditingInput>>(
            [&](auto done) { library.requestContentEditingInput(asset, {}, done); });
        std::string format = edit && edit->adjustmentData ? edit->adjustmentData->formatIdentifier.value_or("") : "";
        lines.push_back(fmt::format("{} {}x{} {} {} {}", *asset.localIdentifier, asset.pixelWidth, asset.pixelHeight,
                                    asset.creationDate->time_since_epoch().count(), asset.location.has_value(),
                                    format));
      }
    }
    return lines;
  }
};

// The first open reads every file and fills the cache. A second open of an unchanged tree must
// read nothing.
TEST_F(CacheTest, SecondListingOfAnUnchangedLibraryReadsNoFile) {
  auto first = listEverything(*open());
  EXPECT_EQ(reads_, 6);  // four images, the edit file and the movie
  reads_ = 0;
  EXPECT_EQ(listEverything(*open()), first);
  EXPECT_EQ(reads_, 0);

  // The proof without the hook: a file whose content changed behind the
  // cache's back, with size and time kept, still lists as before.
  std::string path = root() + "/A/one.jpg";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Overwriting with the same number of bytes and then restoring the old times leaves size and
  // mtime unchanged. The identical listing shows the cache is keyed on those, not on contents.
  file("A/one.jpg", std::string(static_cast<size_t>(st.st_size), 'x'));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(listEverything(*open()), first);
}

TEST_F(CacheTest, ChangedFilesAreReadAgain) {
  auto first = listEverything(*open());
  reads_ = 0;
  SampleImage bigger;
  bigger.width = 100;
  bigger.height = 50;
  image("A/two.png", bigger);
  image("A/new.jpg");
  auto second = listEverything(*open());
  // Only the rewritten two.png and the new new.jpg are read. The other four files still hit the
  // cache.
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(second.size(), first.size() + 1);
  auto two = std::find_if(second.begin(), second.end(),
                          [](const std::string& line) { return line.starts_with(assetIdentifier("A/two.png")); });
  ASSERT_NE(two, second.end());
  EXPECT_NE(two->find(" 100x50 "), std::string::npos) << *two;
}

TEST_F(CacheTest, DamagedCacheIsRebuilt) {
  auto first = listEverything(*open());
  // The database and its WAL and SHM sidecars are removed, then 8192 junk bytes are written in
  // their place. The next open must discard this, reread all six files and persist again, so the
  // third open reads nothing.
  for (const char* suffix : {"", "-wal", "-shm"}) (void)fs::removeFile(cacheDatabase() + suffix);
  scratch_.write("cache/library.sqlite", std::string(8192, '\x5a'));
  reads_ = 0;
  EXPECT_EQ(listEverything(*open()), first);
  EXPECT_EQ(reads_, 6);
  reads_ = 0;
  EXPECT_EQ(listEverything(*open()), first);
  EXPECT_EQ(reads_, 0);
}

TEST_F(CacheTest, UnwritableCacheIsBypassed) {
  // A plain file where the cache directory should go makes the database impossible to create.
  // Listing still works and logs a warning, but nothing is persisted, so each open rereads all six
  // files.
  scratch_.write("cache", "a file where the cache directory should be");
  auto first = listEverything(*open());
  EXPECT_EQ(first.size(), 5u);
  EXPECT_NE(logged_.find("metadata cache unavailable"), std::string::npos) << logged_;
  reads_ = 0;
  EXPECT_EQ(listEverything(*open()), first);
  EXPECT_EQ(reads_, 6);  // nothing persisted, everything still listed
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
