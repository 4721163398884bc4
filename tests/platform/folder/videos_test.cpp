#include <array>
#include <chrono>
#include <fmt/format.h>
#include <vector>

#include "library_fixture.h"
#include "local_zone.h"
#include "platform/folder/stills/preview.h"
#include "platform/folder/video/video_probe.h"
#include "support/sample_media/sample_video.h"

namespace keepframe::platform::folder::testing {
namespace {

constexpr std::array<int, 3> kRed{255, 0, 0};
constexpr std::array<int, 3> kGreen{0, 255, 0};
constexpr std::array<int, 3> kBlue{0, 0, 255};
constexpr std::array<int, 3> kWhite{255, 255, 255};

class VideosTest : public LibraryFixture {
 protected:
  // Writes a sample movie or sound with `write` at `relative` in the library.
  template <typename Sample>
  std::string media(const std::string& relative, const Sample& sample,
                    Result<void> (*write)(const std::string&, const Sample&)) {
    std::string path = paths::join({root(), relative});
    EXPECT_TRUE(fs::mkdirAll(paths::dir(path), 0755));
    auto written = write(path, sample);
    EXPECT_TRUE(written) << (written ? "" : written.error().message);
    return path;
  }
  std::string movie(const std::string& relative, const SampleMovie& sample) {
    return media(relative, sample, writeSampleMovie);
  }
  std::string sound(const std::string& relative, const SampleSound& sample) {
    return media(relative, sample, writeSampleSound);
  }

  PhotoAsset assetAt(FolderLibrary& library, const std::string& relative) {
    auto found = library.fetchAssets({assetIdentifier(relative)});
    EXPECT_EQ(found.size(), 1u) << relative;
    return found.empty() ? PhotoAsset{} : found[0];
  }

  ImageResult render(FolderLibrary& library, const PhotoAsset& asset, double side) {
    ImageRequestOptions options;
    options.synchronous = true;
    return await<ImageResult>([&](auto done) {
      library.requestImage(asset, ImageSize{side, side}, ContentMode::AspectFit, options, done);
    });
  }
};

int64_t unixSeconds(const std::optional<Date>& date) {
  return date ? std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count() : -1;
}

// A phone films in its sensor's landscape and writes how to turn the frames;
// the listing gives the size as shown. Apple's creation date (with the
// offset where it was filmed) wins over QuickTime's UTC creation time.
TEST_F(VideosTest, MoviesListWithTheirShownSizeLengthDateAndPlace) {
  SampleMovie phone;
  phone.rotation = 90;
  phone.tags = {{"com.apple.quicktime.creationdate", "2021-07-04T10:20:30+0200"},
                {"creation_time", "2021-07-05T00:00:00Z"},
                {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950+035.000/"}};
  SampleMovie camera;
  camera.seconds = 3.5;
  camera.tags = {{"creation_time", "2021-07-04T08:20:30Z"}, {"location", "-33.8568+151.2153/"}};
  SampleMovie upsideDown;
  upsideDown.rotation = 180;
  SampleMovie otherWay;
  otherWay.rotation = 270;
  otherWay.width = 48;
  otherWay.height = 16;
  movie("A/IMG_0001.MOV", phone);
  movie("A/camera.mp4", camera);
  movie("A/upside.mov", upsideDown);
  movie("A/other.m4v", otherWay);
  // A creation time of zero, as some cameras write it.
  SampleMovie undated;
  undated.tags = {{"creation_time", "1970-01-01T00:00:00Z"}};
  movie("A/undated.mov", undated);
  file("A/broken.mp4", "not a movie at all");

  struct Case {
    std::string file;
    uint64_t width, height;
    double seconds;
    int64_t created;  // Unix seconds; -1: the file's modification time
    std::optional<std::array<double, 3>> place;
  };
  const Case cases[] = {
      {"A/IMG_0001.MOV", 32, 64, 2.0, 1625386830, std::array<double, 3>{48.8577, 2.295, 35}},
      {"A/camera.mp4", 64, 32, 3.5, 1625386830, std::array<double, 3>{-33.8568, 151.2153, 0}},
      {"A/upside.mov", 64, 32, 2.0, -1, std::nullopt},
      {"A/other.m4v", 16, 48, 2.0, -1, std::nullopt},
      {"A/undated.mov", 64, 32, 2.0, -1, std::nullopt},
      {"A/broken.mp4", 0, 0, 0, -1, std::nullopt},
  };
  auto library = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    PhotoAsset asset = assetAt(*library, c.file);
    EXPECT_EQ(asset.mediaType, 2);
    EXPECT_EQ(asset.pixelWidth, c.width);
    EXPECT_EQ(asset.pixelHeight, c.height);
    EXPECT_NEAR(asset.duration, c.seconds, 0.001);
    if (c.created >= 0) {
      EXPECT_EQ(unixSeconds(asset.creationDate), c.created);
    } else {
      EXPECT_EQ(unixSeconds(asset.creationDate), unixSeconds(asset.modificationDate));
    }
    ASSERT_EQ(asset.location.has_value(), c.place.has_value());
    if (c.place) {
      EXPECT_NEAR(asset.location->latitude, (*c.place)[0], 1e-9);
      EXPECT_NEAR(asset.location->longitude, (*c.place)[1], 1e-9);
      EXPECT_NEAR(asset.location->altitude, (*c.place)[2], 1e-9);
    }
  }

  // A second run lists the same from the cache, opening no movie.
  reads_ = 0;
  auto again = open();
  PhotoAsset cached = assetAt(*again, "A/IMG_0001.MOV");
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(cached.pixelWidth, 32u);
  EXPECT_EQ(cached.pixelHeight, 64u);
  EXPECT_NEAR(cached.duration, 2.0, 0.001);
  EXPECT_EQ(unixSeconds(cached.creationDate), 1625386830);
  ASSERT_TRUE(cached.location.has_value());
  EXPECT_NEAR(cached.location->latitude, 48.8577, 1e-9);
}

// Slow motion is filmed faster than it is shown, a time-lapse slower; an
// Android camera says at what rate it filmed.
TEST_F(VideosTest, SlowMotionAndTimeLapseAreTold) {
  struct Case {
    std::string file;
    int framesPerSecond;
    std::vector<std::pair<std::string, std::string>> tags;
    uint64_t subtypes;
  };
  const Case cases[] = {
      {"A/plain.mov", 30, {}, 0},
      {"A/sixty.mov", 60, {}, 0},
      {"A/slomo.mov", 240, {}, 131072},
      {"A/android-slomo.mp4", 30, {{"com.android.capture.fps", "120.000000"}}, 131072},
      {"A/android-lapse.mp4", 30, {{"com.android.capture.fps", "2.000000"}}, 262144},
      {"A/android-plain.mp4", 30, {{"com.android.capture.fps", "30.000000"}}, 0},
  };
  for (const auto& c : cases) {
    SampleMovie sample;
    sample.seconds = 0.5;
    sample.framesPerSecond = c.framesPerSecond;
    sample.tags = c.tags;
    movie(c.file, sample);
  }
  auto library = open();
  for (const auto& c : cases) {
    EXPECT_EQ(assetAt(*library, c.file).mediaSubtypes, c.subtypes) << c.file;
  }
}

TEST_F(VideosTest, SoundsListWithTheirLengthAndDate) {
  SampleSound dated;
  dated.seconds = 1.5;
  dated.tags = {{"creation_time", "2022-03-04T05:06:07Z"}};
  sound("A/memo.m4a", dated);
  SampleSound plain;
  plain.seconds = 2.25;
  sound("A/tone.wav", plain);
  sound("A/song.mp3", plain);
  // A RIFF INFO date (ICRD), local time.
  SampleSound riffDated;
  riffDated.seconds = 0.5;
  riffDated.tags = {{"date", "2023-05-06 07:08:09"}};
  sound("A/riff.wav", riffDated);

  LocalZone zone;  // UTC+3
  auto library = open();
  struct Case {
    std::string file;
    double seconds, tolerance;
    int64_t created;  // -1: the file's modification time
  };
  const Case cases[] = {
      {"A/memo.m4a", 1.5, 0.001, 1646370367},
      {"A/tone.wav", 2.25, 0.001, -1},
      // MP3 frames (26 ms each) keep the encoder's padding: two frames more.
      {"A/song.mp3", 2.25, 0.06, -1},
      {"A/riff.wav", 0.5, 0.001, 1683346089},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    PhotoAsset asset = assetAt(*library, c.file);
    EXPECT_EQ(asset.mediaType, 3);
    EXPECT_EQ(asset.pixelWidth, 0u);
    EXPECT_NEAR(asset.duration, c.seconds, c.tolerance);
    if (c.created >= 0) {
      EXPECT_EQ(unixSeconds(asset.creationDate), c.created);
    } else {
      EXPECT_EQ(unixSeconds(asset.creationDate), unixSeconds(asset.modificationDate));
    }
  }
}

// The poster is the first key frame at or after a tenth of the movie (at
// most three seconds in), shown upright. Each movie's top half changes
// colour over time; the bottom half stays blue.
TEST_F(VideosTest, PostersAreTheKeyFrameNearATenthInUpright) {
  struct Case {
    std::string file;
    SampleMovie sample;
    double side;
    ImageSize size;
    // Where the top half of the frames ends up, and what colour it has.
    enum Side { Top, Right, Bottom, Left } moved;
    std::array<int, 3> colour;
  };
  auto sample = [](int rotation, double seconds, int keyInterval,
                   std::vector<std::pair<double, std::array<int, 3>>> topFrom) {
    SampleMovie s;
    s.width = 64;
    s.height = 32;
    s.rotation = rotation;
    s.seconds = seconds;
    s.keyFrameInterval = keyInterval;
    s.topFrom = std::move(topFrom);
    return s;
  };
  const std::vector<Case> cases = {
      // A tenth in is 0.2 s; key frames every second: the one at 1 s.
      {"A/portrait.mov", sample(90, 2, 10, {{1.0, kGreen}}), 64, {32, 64}, Case::Right, kGreen},
      {"A/landscape.mp4", sample(0, 2, 10, {{1.0, kGreen}}), 32, {32, 16}, Case::Top, kGreen},
      {"A/upside.mov", sample(180, 2, 10, {{1.0, kGreen}}), 64, {64, 32}, Case::Bottom, kGreen},
      {"A/left.mov", sample(270, 2, 10, {{1.0, kGreen}}), 32, {16, 32}, Case::Left, kGreen},
      // A tenth in is 2 s, a key frame itself.
      {"A/ten.mov", sample(0, 20, 10, {{2.0, kGreen}, {2.1, kWhite}}), 64, {64, 32}, Case::Top, kGreen},
      // A tenth in would be 6 s; never later than 3 s.
      {"A/long.mov", sample(0, 60, 10, {{3.0, kGreen}, {4.0, kWhite}}), 64, {64, 32}, Case::Top, kGreen},
      // Key frames 15 s apart: the one at 15 s, found through the index.
      {"A/sparse.mov", sample(0, 20, 150, {{15.0, kGreen}}), 64, {64, 32}, Case::Top, kGreen},
      // One key frame only: the one before is taken.
      {"A/one-key.mov", sample(0, 2, 1000, {{0.1, kGreen}}), 64, {64, 32}, Case::Top, kRed},
  };
  for (const auto& c : cases) movie(c.file, c.sample);
  auto library = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto result = render(*library, assetAt(*library, c.file), c.side);
    ASSERT_TRUE(result.image) << (result.error ? result.error->localizedDescription : "");
    ImageSize size = renderedSize(*result.image);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // The middle of each half, clear of the edge between them.
    struct Area {
      int left, top, width, height;
    };
    Area topArea{0, 0, w, h / 4}, bottomArea{0, h - h / 4, w, h / 4};
    Area leftArea{0, 0, w / 4, h}, rightArea{w - w / 4, 0, w / 4, h};
    Area moved = c.moved == Case::Top      ? topArea
                 : c.moved == Case::Right  ? rightArea
                 : c.moved == Case::Bottom ? bottomArea
                                           : leftArea;
    Area stayed = c.moved == Case::Top      ? bottomArea
                  : c.moved == Case::Right  ? leftArea
                  : c.moved == Case::Bottom ? topArea
                                            : rightArea;
    auto movedMean = averageColour(*result.image, moved.left, moved.top, moved.width, moved.height);
    auto stayedMean = averageColour(*result.image, stayed.left, stayed.top, stayed.width, stayed.height);
    ASSERT_TRUE(movedMean && stayedMean);
    for (size_t band = 0; band < 3; ++band) {
      EXPECT_NEAR((*movedMean)[band], c.colour[band], 24) << band;
      EXPECT_NEAR((*stayedMean)[band], kBlue[band], 24) << band;
    }
    auto jpeg = library->jpegData(*result.image, 0.85);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->substr(0, 3), "\xFF\xD8\xFF");
  }
}

// A movie nothing here reads fails its render with the reason; the poster
// of a sound file is no image at all.
// A movie whose pixels are not square (a phone's 3GP at 12:11, here 2:1)
// lists and renders at its shown width; an HLG or PQ movie's poster is
// tone-mapped (a grey coded 149 of 255 is 246 in sRGB under PQ, 167 under
// HLG as a 1,000-nit screen shows it) instead of left as coded.
TEST_F(VideosTest, PostersShowNonSquarePixelsAndHdrAsPlayersDo) {
  SampleMovie grey;
  grey.top = grey.bottom = {149, 149, 149};
  SampleMovie stretched = grey;
  stretched.sampleAspect = {2, 1};
  SampleMovie pq = grey;
  pq.transfer = 16;
  SampleMovie hlg = grey;
  hlg.transfer = 18;
  movie("A/plain.mp4", grey);
  movie("A/stretched.3gp", stretched);
  movie("A/pq.mp4", pq);
  movie("A/hlg.mov", hlg);
  auto library = open();

  const struct {
    std::string file;
    uint64_t width, height;
    double grey;
  } cases[] = {
      {"A/plain.mp4", 64, 32, 149},
      {"A/stretched.3gp", 128, 32, 149},
      {"A/pq.mp4", 64, 32, 246},
      {"A/hlg.mov", 64, 32, 167},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const PhotoAsset asset = assetAt(*library, c.file);
    EXPECT_EQ(asset.pixelWidth, c.width);
    EXPECT_EQ(asset.pixelHeight, c.height);
    auto result = render(*library, asset, 256);
    ASSERT_TRUE(result.image) << (result.error ? result.error->localizedDescription : "");
    const ImageSize size = renderedSize(*result.image);
    EXPECT_EQ(size.width, static_cast<double>(c.width));
    EXPECT_EQ(size.height, static_cast<double>(c.height));
    auto mean = averageColour(*result.image);
    ASSERT_TRUE(mean.has_value());
    // A code step of the 8-bit limited-range movie moves HLG's steep
    // curve by up to 3 on its own.
    for (double channel : *mean) EXPECT_NEAR(channel, c.grey, 5);
  }
}

TEST_F(VideosTest, UnreadableMoviesFailWithTheReason) {
  SampleMovie grainy;
  grainy.grain = 40;  // frames that take most of the file
  std::string good = movie("A/good.mov", grainy);
  auto bytes = fs::readFile(good);
  ASSERT_TRUE(bytes);
  file("A/garbage.mp4", "not a movie at all");
  file("A/empty.mov", "");
  // QuickTime writes its index last: without it nothing can be found.
  file("A/truncated.mov", bytes->substr(0, bytes->size() / 4));
  sound("A/memo.m4a", SampleSound{});

  auto library = open();
  struct Case {
    std::string file;
    std::string reason;
  };
  const Case cases[] = {
      {"A/garbage.mp4", "cannot read the container: Invalid data found when processing input"},
      {"A/empty.mov", "cannot read the container: Invalid data found when processing input"},
      {"A/truncated.mov", "cannot read the container: Invalid data found when processing input"},
      {"A/memo.m4a", "no image for this asset"},
  };
  for (const auto& c : cases) {
    auto result = render(*library, assetAt(*library, c.file), 100);
    EXPECT_FALSE(result.image) << c.file;
    ASSERT_TRUE(result.error.has_value()) << c.file;
    EXPECT_EQ(result.error->localizedDescription, c.reason) << c.file;
  }
  EXPECT_TRUE(render(*library, assetAt(*library, "A/good.mov"), 100).image);
}

TEST(Iso6709, PositionsInDegreesMinutesAndSeconds) {
  struct Case {
    std::string text;
    std::optional<std::array<double, 3>> expected;
  };
  const Case cases[] = {
      {"+48.8577+002.2950/", std::array<double, 3>{48.8577, 2.295, 0}},
      {"+48.8577+002.2950+035.000/", std::array<double, 3>{48.8577, 2.295, 35}},
      {"-33.8568+151.2153-012.5/", std::array<double, 3>{-33.8568, 151.2153, -12.5}},
      {"+4851.462+00217.700/", std::array<double, 3>{48.8577, 2.295, 0}},
      {"+485127.72+0021742.0/", std::array<double, 3>{48.8577, 2.295, 0}},
      {"+40.7127-074.0059CRSWGS_84/", std::array<double, 3>{40.7127, -74.0059, 0}},
      {"+40.7127-074.0059", std::array<double, 3>{40.7127, -74.0059, 0}},
      {"", std::nullopt},
      {"48.8577+002.2950/", std::nullopt},     // no sign
      {"+48.8577/", std::nullopt},             // no longitude
      {"+91.0000+002.2950/", std::nullopt},    // past the pole
      {"+48.8577+181.0000/", std::nullopt},    // past the date line
      {"+4875.0+00217.7/", std::nullopt},      // 75 minutes
      {"+48.8577+2.2950/", std::nullopt},      // longitude needs three digits
      {"+48.8577+002.2950 Paris", std::nullopt},
  };
  for (const auto& c : cases) {
    auto location = parseIso6709(c.text);
    ASSERT_EQ(location.has_value(), c.expected.has_value()) << c.text;
    if (!location) continue;
    EXPECT_NEAR(location->latitude, (*c.expected)[0], 1e-4) << c.text;
    EXPECT_NEAR(location->longitude, (*c.expected)[1], 1e-4) << c.text;
    EXPECT_NEAR(location->altitude, (*c.expected)[2], 1e-9) << c.text;
  }
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
