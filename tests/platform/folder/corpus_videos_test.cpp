// The folder library over the real movies of the corpus (phone and camera
// files that tools/fetch-test-media fetches): each lists the size, length,
// date and position that ffprobe and exiftool read from it, and each
// poster renders at the size asked for.

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "base/paths.h"
#include "corpus.h"
#include "library_fixture.h"
#include "platform/folder/stills/preview.h"
#include "platform/folder/walk/media_types.h"

namespace keepframe::platform::folder::testing {
namespace {

struct Movie {
  std::string path;
  uint64_t width, height;
  double seconds;
  int64_t created;  // Unix seconds; -1: none inside, the file's modification time
  std::optional<std::pair<double, double>> position;
  ImageSize poster;  // fitted into 256 x 256
};

// By hand from `ffprobe` and `exiftool -n`. The 3GP file's creation time
// is zero (exiftool: 0000:00:00), written as the Unix epoch.
const Movie kMovies[] = {
    {"video/VID_20191220_170832.mp4", 1920, 1080, 1.6, 1576872514, std::pair{-15.8355, -48.0153}, {256, 144}},
    {"video/mp4.mp4", 560, 320, 5.568, 1269120551, std::nullopt, {256, 146}},
    {"video/mov.mov", 560, 320, 5.599, -1, std::nullopt, {256, 146}},
    // Stored 352 x 288 in pixels of 12:11: shown 384 x 288 (ffprobe's 4:3).
    {"video/3gp.3gp", 384, 288, 5.534, -1, std::nullopt, {256, 192}},
    {"video/mkv.mkv", 1280, 720, 3.6, -1, std::nullopt, {256, 144}},
};

int64_t unixSeconds(const Date& date) {
  return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

class CorpusMoviesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corpus_ = findCorpus();
    ASSERT_TRUE(corpus_.problem.empty()) << corpus_.problem;
    FolderLibraryOptions options;
    options.root = corpus_.dir;
    options.cacheDatabasePath = scratch_ / "cache/library.sqlite";
    options.logSink = [](std::string_view) {};
    library_ = std::make_shared<FolderLibrary>(std::move(options));
  }

  std::optional<PhotoAsset> asset(const std::string& path) {
    auto found = library_->fetchAssets({assetIdentifier(path)});
    if (found.size() != 1) return std::nullopt;
    return found[0];
  }

  Corpus corpus_;
  keepframe::testing::ScratchDir scratch_;
  std::shared_ptr<FolderLibrary> library_;
};

// Every movie of the corpus has a row.
TEST_F(CorpusMoviesTest, EveryMovieHasARow) {
  int movies = 0;
  for (const auto& path : corpus_.files) {
    if (mediaKindForName(path) != MediaKind::Video) continue;
    ++movies;
    bool found = false;
    for (const auto& movie : kMovies) found = found || movie.path == path;
    EXPECT_TRUE(found) << path << " has no row";
  }
  EXPECT_EQ(movies, static_cast<int>(std::size(kMovies)));
}

TEST_F(CorpusMoviesTest, ListingAgreesWithFfprobeAndExiftool) {
  for (const auto& movie : kMovies) {
    SCOPED_TRACE(movie.path);
    auto listed = asset(movie.path);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->mediaType, 2);
    EXPECT_EQ(listed->pixelWidth, movie.width);
    EXPECT_EQ(listed->pixelHeight, movie.height);
    EXPECT_NEAR(listed->duration, movie.seconds, 0.001);
    ASSERT_TRUE(listed->creationDate.has_value());
    if (movie.created >= 0) {
      EXPECT_EQ(unixSeconds(*listed->creationDate), movie.created);
    } else {
      struct stat st {};
      ASSERT_EQ(::stat(paths::join({corpus_.dir, movie.path}).c_str(), &st), 0);
      EXPECT_EQ(unixSeconds(*listed->creationDate), static_cast<int64_t>(st.st_mtime));
    }
    ASSERT_EQ(listed->location.has_value(), movie.position.has_value());
    if (movie.position) {
      EXPECT_NEAR(listed->location->latitude, movie.position->first, 1e-6);
      EXPECT_NEAR(listed->location->longitude, movie.position->second, 1e-6);
    }
  }
}

TEST_F(CorpusMoviesTest, PostersRenderAtTheSizeAskedFor) {
  for (const auto& movie : kMovies) {
    SCOPED_TRACE(movie.path);
    auto listed = asset(movie.path);
    ASSERT_TRUE(listed.has_value());
    ImageRequestOptions options;
    options.synchronous = true;
    auto result = await<ImageResult>([&](auto done) {
      library_->requestImage(*listed, ImageSize{256, 256}, ContentMode::AspectFit, options, done);
    });
    ASSERT_TRUE(result.image) << (result.error ? result.error->localizedDescription : "");
    ImageSize size = renderedSize(*result.image);
    EXPECT_EQ(size.width, movie.poster.width);
    EXPECT_EQ(size.height, movie.poster.height);
  }
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
