// The folder library over real camera and phone files (the corpus that
// tools/fetch-test-media fetches): each file lists what exiftool reads from
// it, and each preview has the size asked for and the colours of libvips'
// own colour-managed thumbnail.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "corpus.h"
#include "exiftool.h"
#include "library_fixture.h"
#include "local_zone.h"
#include "platform/folder/stills/vips_library.h"
#include "platform/folder/walk/media_types.h"
#include "support/process.h"

namespace keepframe::platform::folder::testing {
namespace {

struct Position {
  double latitude = 0;
  double longitude = 0;
};

// One file of the corpus. The values are exiftool's (`exiftool -n`), by
// hand: ImageWidth x ImageHeight turned by Orientation, DateTimeOriginal
// (else the XMP date) with OffsetTimeOriginal, GPSLatitude/GPSLongitude. A
// file without a date inside lists its modification time, which the fetch
// keeps from the archive (exiftool's FileModifyDate, UTC).
struct CorpusFile {
  std::string path;
  int width = 0;
  int height = 0;
  std::string date;    // "YYYY:MM:DD HH:MM:SS"
  std::string offset;  // "+03:00"; empty: local time of the listing run
  std::optional<Position> position;
  int previewWidth = 0;  // fitted in 256 x 256, never enlarged
  int previewHeight = 0;
  // Whether libvips' own loaders read the file, giving a reference for
  // the preview's colours.
  bool libvipsReads = true;
};

constexpr int kPreviewSide = 256;
// LocalZone's default zone: three hours east of UTC.
constexpr int kLocalZoneMinutes = 180;

const std::vector<CorpusFile>& corpusFiles() {
  static const std::vector<CorpusFile> files{
      // Phone JPEGs with GPS and no offset (Xiaomi Mi A3); the second is turned 180 degrees.
      {"forensics-samples-files/IMG_20191224_234846.jpg", 4000, 3000, "2019:12:24 23:48:46", "",
       Position{-15.8355639722222, -48.0155349722222}, 256, 192},
      {"forensics-samples-files/IMG_20200124_231153.jpg", 4000, 3000, "2020:01:24 23:11:53", "",
       Position{-15.83567, -48.0155639722222}, 256, 192},
      {"forensics-samples-files/IMG_20200608_111614.jpg", 4000, 3000, "2020:06:08 11:16:13", "",
       Position{-15.8349489722222, -48.0233559722222}, 256, 192},
      {"forensics-samples-files/IMG_20200827_231612.jpg", 4000, 3000, "2020:08:27 23:16:12", "",
       Position{-15.835554, -48.015791}, 256, 192},
      // A compact camera's JPEG re-saved with an sRGB profile.
      {"forensics-samples-files/IMG_1054.JPG", 1280, 960, "2020:09:12 11:49:38", "", std::nullopt, 256, 192},
      // A messenger's copy: no metadata at all.
      {"forensics-samples-files/IMG-20191006-WA0002.jpg", 1024, 768, "2020:11:07 19:31:41", "+00:00", std::nullopt,
       256, 192},
      // An iPhone's position stored with the ASCII type: exiftool reads
      // 52.0138888888889, 11.0027777777778 from the text, the library takes
      // no position from a tag of the wrong type.
      {"goexif/geodegrees_as_string.jpg", 205, 102, "2014:04:26 19:09:19", "", std::nullopt, 205, 102},
      {"goexif/has-lens-info.jpg", 102, 205, "2014:09:01 15:03:47", "", Position{59.3325472222222, 18.0649416666667},
       102, 205},
      {"goexif/sample1.jpg", 500, 375, "2003:11:23 18:07:37", "", Position{39.9155555555556, 116.390833333333}, 256,
       192},
      // iPhone 14 Pro HEIFs: exiftool's ImageSize of test.heic is the coded
      // 1652x1792; its CleanAperture (1652 1791) is what is shown. test.heif
      // carries a Display P3 profile.
      {"libheif-rs/test.heic", 1652, 1791, "2023:09:03 09:28:14", "+03:00", std::nullopt, 236, 256},
      {"libheif-rs/test.heif", 1652, 1791, "2023:09:03 09:28:14", "+03:00", std::nullopt, 236, 256},
      // 10-bit HEIF and AVIF whose colour is given as nclx (no ICC profile).
      {"libheif-rs/test_nclx.heif", 2048, 1440, "2006:07:24 01:21:28", "+00:00", std::nullopt, 256, 180},
      {"libheif-rs/test_nclx.avif", 2048, 1440, "2006:07:24 01:21:28", "+00:00", std::nullopt, 256, 180},
      // A HEIF image sequence: its primary image.
      {"libheif-rs/sequence.heif", 480, 360, "2006:07:24 01:21:28", "+00:00", std::nullopt, 256, 192},
      // Wide-gamut PNGs (Display P3, Rec.2020, 8-bit with alpha) dated by XMP xmp:CreateDate.
      {"libjxl-testdata/P3-sRGB-color-ring.png", 1000, 1000, "2018:04:14 13:42:30", "-07:00", std::nullopt, 256, 256},
      {"libjxl-testdata/R2020-sRGB-color-ring.png", 1000, 1000, "2018:04:14 13:42:30", "-07:00", std::nullopt, 256,
       256},
      // Camera photos as 16-bit linear Rec.2020 and Rec.709 PNGs, EXIF in eXIf.
      {"libjxl-testdata/a2d1un_nkitzmiller_2020_g1.png", 64, 64, "2018:06:29 14:05:17", "-05:00", std::nullopt, 64,
       64},
      {"libjxl-testdata/vgqcws_vin_709_g1.png", 64, 64, "2017:10:16 17:07:34", "", std::nullopt, 64, 64},
      {"libjxl-testdata/u76c0g_bliznaca_srgb8.png", 500, 500, "2018:03:19 16:38:28", "", std::nullopt, 256, 256},
      {"libjxl-testdata/cvo9xd_keong_macan_grayscale.png", 500, 500, "2023:01:26 08:38:40", "+00:00", std::nullopt,
       256, 256},
      {"libjxl-testdata/tmshre_riaphotographs_alpha.png", 500, 500, "2023:01:10 14:12:08", "+00:00", std::nullopt,
       256, 256},
      // A Pixel 6 photo as PNG: GPS in eXIf, no date.
      {"libjxl-testdata/flower.png", 2268, 1512, "2023:01:26 08:38:40", "+00:00",
       Position{32.6534194444444, -16.8881611111111}, 256, 171},
      // An AVIF image sequence: its primary image (libvips reads no sequence).
      // Dated by its container (QuickTime CreateDate, UTC).
      {"mimetype/avifsequence.avif", 499, 479, "2021:11:18 16:45:15", "+00:00", std::nullopt, 256, 246, false},
      {"mimetype/avif.avif", 320, 180, "2023:01:20 05:19:44", "+00:00", std::nullopt, 256, 144},
      {"mimetype/jpg.jpg", 320, 180, "2023:01:20 05:19:44", "+00:00", std::nullopt, 256, 144},
      // Orientation 4 (mirrored vertically) and 8 (turned).
      {"npm-exif/down-mirrored.jpg", 480, 640, "2016:02:02 13:58:08", "+00:00", std::nullopt, 192, 256},
      {"npm-exif/right.jpg", 480, 640, "2016:02:02 13:58:08", "+00:00", std::nullopt, 192, 256},
      {"npm-exif/evil1.jpg", 640, 480, "2003:05:24 16:40:33", "", std::nullopt, 256, 192},
      {"npm-exif/short-ascii-II.jpg", 4208, 3120, "2015:02:28 17:10:49", "", std::nullopt, 256, 190},
      {"npm-exif/sony-alpha-6000.jpg", 6000, 4000, "2014:04:18 20:33:53", "", std::nullopt, 256, 171},
      {"npm-exif/test1.jpg", 180, 135, "2013:02:06 16:00:03", "", Position{37.885, -122.6225}, 180, 135},
      // EXIF DateTimeOriginal without an offset; XMP's exif:DateTimeOriginal
      // writes the same time with +02:00, which the date takes.
      {"npm-exif-js/DSCN0614_small.jpg", 400, 300, "2006:06:13 15:44:45", "+02:00", std::nullopt, 256, 192},
      {"npm-exif-js/dsc_09827.jpg", 400, 266, "2004:05:22 09:32:21", "+02:00", std::nullopt, 256, 170},
      {"npm-exif-parser/starfish.jpg", 1278, 720, "2013:05:10 15:21:35", "",
       Position{55.0387558333333, 8.45719055555556}, 256, 144},
      // An iPhone 6 Plus photo turned by orientation 6.
      {"npm-jpeg-exif/IMG_0001.JPG", 2448, 2448, "2016:03:24 14:49:51", "",
       Position{40.0040861111111, 116.484780555556}, 256, 256},
  };
  return files;
}

// "YYYY:MM:DD HH:MM:SS" with "+HH:MM" (or the local zone's offset) as Unix seconds.
int64_t instantOf(const CorpusFile& file) {
  std::tm tm{};
  if (std::sscanf(file.date.c_str(), "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6) {
    ADD_FAILURE() << "bad date in the table: " << file.date;
    return 0;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  int minutes = kLocalZoneMinutes;
  if (!file.offset.empty()) {
    int hours = 0, mins = 0;
    std::sscanf(file.offset.c_str() + 1, "%d:%d", &hours, &mins);
    minutes = (file.offset[0] == '-' ? -1 : 1) * (hours * 60 + mins);
  }
  return static_cast<int64_t>(timegm(&tm)) - minutes * 60;
}

// 8-bit pixels of an image file, read through libvips.
struct Pixels {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<unsigned char> data;

  // The sRGB colour at (x, y): grey repeated, alpha flattened on white as
  // previews are.
  std::array<double, 3> rgb(int x, int y) const {
    const unsigned char* p = &data[(static_cast<size_t>(y) * width + x) * bands];
    std::array<double, 3> c{};
    bool grey = bands < 3;
    for (int i = 0; i < 3; ++i) c[i] = p[grey ? 0 : i];
    bool alpha = bands == 2 || bands == 4;
    if (alpha) {
      double a = p[bands - 1] / 255.0;
      for (auto& v : c) v = v * a + 255 * (1 - a);
    }
    return c;
  }
};

std::optional<Pixels> readPixels(const std::string& path) {
  auto vips = vipsLibrary();
  if (!vips) return std::nullopt;
  const VipsLibrary& v = **vips;
  VipsImage* in = v.image_new_from_file(path.c_str(), nullptr);
  if (!in) return std::nullopt;
  VipsImage* bytes = nullptr;
  int rc = v.cast_uchar(in, &bytes, nullptr);
  g_object_unref(in);
  if (rc != 0) return std::nullopt;
  VipsImage* memory = v.image_copy_memory(bytes);
  g_object_unref(bytes);
  if (!memory) return std::nullopt;
  Pixels pixels;
  pixels.width = memory->Xsize;
  pixels.height = memory->Ysize;
  pixels.bands = memory->Bands;
  size_t line = static_cast<size_t>(pixels.width) * pixels.bands;
  pixels.data.resize(line * pixels.height);
  for (int y = 0; y < pixels.height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(VIPS_IMAGE_ADDR(memory, 0, y));
    std::copy(row, row + line, pixels.data.begin() + static_cast<std::ptrdiff_t>(line * y));
  }
  g_object_unref(memory);
  return pixels;
}

// Whether an image file embeds an ICC profile; absent when libvips cannot open it.
std::optional<bool> hasProfile(const std::string& path) {
  auto vips = vipsLibrary();
  if (!vips) return std::nullopt;
  VipsImage* in = (*vips)->image_new_from_file(path.c_str(), nullptr);
  if (!in) return std::nullopt;
  bool tagged = (*vips)->image_get_typeof(in, VIPS_META_ICC_NAME) != 0;
  g_object_unref(in);
  return tagged;
}

// The mean absolute difference per channel between two images of one size,
// over the means of 8 x 8 blocks: resampling may differ in detail (our JPEG
// path decodes at a smaller scale), a colour must not.
double meanError(const Pixels& a, const Pixels& b) {
  constexpr int kBlock = 8;
  double sum = 0;
  int blocks = 0;
  for (int by = 0; by < a.height; by += kBlock) {
    for (int bx = 0; bx < a.width; bx += kBlock) {
      std::array<double, 3> p{}, q{};
      int count = 0;
      for (int y = by; y < std::min(by + kBlock, a.height); ++y) {
        for (int x = bx; x < std::min(bx + kBlock, a.width); ++x) {
          auto pa = a.rgb(x, y);
          auto pb = b.rgb(x, y);
          for (int i = 0; i < 3; ++i) {
            p[i] += pa[i];
            q[i] += pb[i];
          }
          ++count;
        }
      }
      for (int i = 0; i < 3; ++i) sum += std::abs(p[i] - q[i]) / count;
      ++blocks;
    }
  }
  return sum / (3.0 * blocks);
}

// Files whose date is not inside them but the file's own time (exiftool
// reads no date from them): their previews carry no date tag.
const std::set<std::string>& datedByTheFile() {
  static const std::set<std::string> paths{
      "forensics-samples-files/IMG-20191006-WA0002.jpg", "libheif-rs/sequence.heif",
      "libheif-rs/test_nclx.avif", "libheif-rs/test_nclx.heif", "libjxl-testdata/cvo9xd_keong_macan_grayscale.png",
      "libjxl-testdata/flower.png", "libjxl-testdata/tmshre_riaphotographs_alpha.png", "mimetype/avif.avif",
      "mimetype/jpg.jpg", "npm-exif/down-mirrored.jpg", "npm-exif/right.jpg",
  };
  return paths;
}

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corpus_ = findCorpus();
    ASSERT_TRUE(corpus_.problem.empty()) << corpus_.problem;
  }

  std::shared_ptr<FolderLibrary> open() {
    FolderLibraryOptions options;
    options.root = corpus_.dir;
    options.cacheDatabasePath = scratch_ / "cache/library.sqlite";
    options.logSink = [](std::string_view) {};
    return std::make_shared<FolderLibrary>(std::move(options));
  }

  std::optional<PhotoAsset> asset(FolderLibrary& library, const std::string& path) {
    auto found = library.fetchAssets({assetIdentifier(path)});
    if (found.size() != 1) return std::nullopt;
    return found[0];
  }

  ImageResult render(FolderLibrary& library, const PhotoAsset& asset,
                     EmbeddedMetadata metadata = EmbeddedMetadata::None) {
    ImageRequestOptions options;
    options.embeddedMetadata = metadata;
    options.deliveryMode = DeliveryMode::HighQualityFormat;
    options.resizeMode = ResizeMode::Exact;
    options.synchronous = true;
    return await<ImageResult>([&](auto done) {
      library.requestImage(asset, ImageSize{kPreviewSide, kPreviewSide}, ContentMode::AspectFit, options, done);
    });
  }

  Corpus corpus_;
  keepframe::testing::ScratchDir scratch_;
};

// Every still of the corpus is in the table, so a file added to the list
// is checked too (movies have tests of their own).
TEST_F(CorpusTest, EveryStillHasARow) {
  std::set<std::string> rows;
  for (const auto& file : corpusFiles()) rows.insert(file.path);
  int stills = 0;
  for (const auto& path : corpus_.files) {
    MediaKind kind = mediaKindForName(path);
    if (kind != MediaKind::Image && kind != MediaKind::Raw) continue;
    ++stills;
    EXPECT_TRUE(rows.count(path)) << path << " has no row";
  }
  EXPECT_EQ(stills, static_cast<int>(rows.size()));
}

TEST_F(CorpusTest, ListingAgreesWithExiftool) {
  LocalZone zone;
  auto library = open();
  for (const auto& file : corpusFiles()) {
    SCOPED_TRACE(file.path);
    auto listed = asset(*library, file.path);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->mediaType, 1);
    EXPECT_FALSE(listed->isFavorite);  // no file rates itself above 1
    EXPECT_EQ(listed->pixelWidth, static_cast<uint64_t>(file.width));
    EXPECT_EQ(listed->pixelHeight, static_cast<uint64_t>(file.height));
    ASSERT_TRUE(listed->creationDate.has_value());
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(listed->creationDate->time_since_epoch());
    EXPECT_EQ(seconds.count(), instantOf(file)) << file.date << " " << file.offset;
    ASSERT_EQ(listed->location.has_value(), file.position.has_value());
    if (file.position) {
      EXPECT_NEAR(listed->location->latitude, file.position->latitude, 1e-6);
      EXPECT_NEAR(listed->location->longitude, file.position->longitude, 1e-6);
    }
  }
}

// libvips' thumbnailer, converting to sRGB from whatever the file says, is
// the reference; both are compared losslessly (PNG, libvips' own format).
TEST_F(CorpusTest, PreviewsHaveTheSizeAndColoursOfLibvipsThumbnail) {
  auto library = open();
  int n = 0;
  for (const auto& file : corpusFiles()) {
    SCOPED_TRACE(file.path);
    auto listed = asset(*library, file.path);
    ASSERT_TRUE(listed.has_value());
    auto result = render(*library, *listed);
    ASSERT_TRUE(result.image) << (result.error ? result.error->localizedDescription : "no error either");
    ImageSize size = renderedSize(*result.image);
    EXPECT_EQ(size.width, file.previewWidth);
    EXPECT_EQ(size.height, file.previewHeight);

    if (!file.libvipsReads) continue;

    auto png = encodeImage(*result.image, "png", 0);
    ASSERT_TRUE(png.has_value());
    std::string ours = scratch_.write("ours" + std::to_string(n) + ".png", *png);
    std::string reference = scratch_ / ("reference" + std::to_string(n++) + ".v");
    // Asked for sRGB, the thumbnailer converts an untagged image too (its
    // greens drop by about 9), while untagged images are sRGB to us.
    std::string source = paths::join({corpus_.dir, file.path});
    std::vector<std::string> command{"/usr/bin/vipsthumbnail", source, "--size",
                                     fmt::format("{0}x{0}>", kPreviewSide), "-o", reference};
    auto tagged = hasProfile(source);
    ASSERT_TRUE(tagged.has_value());
    if (*tagged) command.insert(command.end(), {"--export-profile", "srgb"});
    auto made = keepframe::testing::runProcess(command);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    auto a = readPixels(ours);
    auto b = readPixels(reference);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    // They differ by 0.5 at most. Skipping the conversion from the
    // profile costs 2.2 on the iPhone's Display P3 photo, 28 on the P3 test
    // chart and 37 on the linear Rec.2020 photo.
    EXPECT_LT(meanError(*a, *b), 1.0);
  }
}

// Each preview carries what exiftool reads from its photo: the date with its
// offset (none for a file dated by its own time), the position (none under
// WithoutLocation), the camera, orientation 1 and the sRGB tag. exiftool
// reads all previews at once, and all sources.
TEST_F(CorpusTest, PreviewsCarryTheirPhotosMetadata) {
  LocalZone zone;
  auto library = open();
  struct Written {
    const CorpusFile* file;
    EmbeddedMetadata metadata;
  };
  std::vector<Written> written;
  std::vector<std::string> previews, sources;
  for (const auto& file : corpusFiles()) {
    auto listed = asset(*library, file.path);
    ASSERT_TRUE(listed.has_value()) << file.path;
    sources.push_back(paths::join({corpus_.dir, file.path}));
    for (EmbeddedMetadata metadata : {EmbeddedMetadata::All, EmbeddedMetadata::WithoutLocation}) {
      auto result = render(*library, *listed, metadata);
      ASSERT_TRUE(result.image) << file.path;
      auto jpeg = library->imageData(*result.image, "jpeg", 0.85);
      ASSERT_TRUE(jpeg.has_value()) << file.path;
      previews.push_back(scratch_.write(fmt::format("preview{}.jpg", previews.size()), *jpeg));
      written.push_back({&file, metadata});
    }
  }
  const auto cameras = exiftoolRows(sources, {"Make", "Model"});
  const auto got = exiftoolRows(previews, {"DateTimeOriginal", "OffsetTimeOriginal", "Composite:GPSLatitude",
                                           "Composite:GPSLongitude", "Orientation", "ColorSpace", "Make", "Model"});
  ASSERT_EQ(cameras.size(), sources.size());
  ASSERT_EQ(got.size(), previews.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const CorpusFile& file = *written[i].file;
    const bool all = written[i].metadata == EmbeddedMetadata::All;
    SCOPED_TRACE(file.path + (all ? " all" : " without location"));
    const std::vector<std::string>& row = got[i];
    const std::vector<std::string>& camera = cameras[i / 2];
    const bool dated = !datedByTheFile().count(file.path);
    EXPECT_EQ(row[0], dated ? file.date : "-");
    EXPECT_EQ(row[1], dated && !file.offset.empty() ? file.offset : "-");
    if (file.position && all) {
      EXPECT_NEAR(std::stod(row[2]), file.position->latitude, 1e-6);
      EXPECT_NEAR(std::stod(row[3]), file.position->longitude, 1e-6);
    } else {
      EXPECT_EQ(row[2], "-");
      EXPECT_EQ(row[3], "-");
    }
    EXPECT_EQ(row[4], "1");
    EXPECT_EQ(row[5], "1");
    // An empty make is none in the preview; a model written outside IFD0
    // (the HTC's, in the EXIF sub-directory) is not where a model is read.
    const bool modelMisplaced = file.path == "goexif/geodegrees_as_string.jpg";
    EXPECT_EQ(row[6], camera[0].empty() ? "-" : camera[0]);
    EXPECT_EQ(row[7], camera[1].empty() || modelMisplaced ? "-" : camera[1]);
  }
}

// PNG and WebP previews carry the date, offset, position and camera too.
TEST_F(CorpusTest, PngAndWebpPreviewsCarryTheMetadataToo) {
  LocalZone zone;
  auto library = open();
  auto listed = asset(*library, "goexif/has-lens-info.jpg");
  ASSERT_TRUE(listed.has_value());
  auto result = render(*library, *listed, EmbeddedMetadata::All);
  ASSERT_TRUE(result.image);
  for (const char* format : {"png", "webp"}) {
    SCOPED_TRACE(format);
    auto encoded = library->imageData(*result.image, format, 0.85);
    ASSERT_TRUE(encoded.has_value());
    const std::string preview = scratch_.write(std::string("preview.") + format, *encoded);
    const std::vector<std::string> want{"2014:09:01 15:03:47", "59.3325472222222", "18.0649416666667", "Apple",
                                        "iPhone 4S", "1"};
    const std::vector<std::string> got = exiftoolValues(
        preview, {"DateTimeOriginal", "Composite:GPSLatitude", "Composite:GPSLongitude", "Make", "Model", "Orientation"});
    EXPECT_EQ(got[0], want[0]);
    EXPECT_NEAR(std::stod(got[1]), std::stod(want[1]), 1e-6);
    EXPECT_NEAR(std::stod(got[2]), std::stod(want[2]), 1e-6);
    EXPECT_EQ(got[3], want[3]);
    EXPECT_EQ(got[4], want[4]);
    EXPECT_EQ(got[5], want[5]);
  }
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
