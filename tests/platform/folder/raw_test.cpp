#include <cstdint>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "platform/folder/raw/raw_preview.h"
#include "platform/folder/stills/preview.h"
#include "support/sample_media/sample_raw.h"

namespace keepframe::platform::folder::testing {
namespace {

class RawTest : public LibraryFixture {
 protected:
  // A flat-coloured JPEG of that size.
  std::string jpeg(int width, int height, std::array<int, 3> colour) {
    SampleImage sample;
    sample.width = width;
    sample.height = height;
    sample.flatColour = colour;
    std::string path = scratch_ / "jpeg-source.jpg";
    auto written = writeSampleImage(path, sample);
    EXPECT_TRUE(written) << (written ? "" : written.error().message);
    auto bytes = fs::readFile(path);
    return bytes ? *bytes : std::string();
  }

  // A DNG whose IFD0 thumbnail is 12 x 8 and whose sub-IFD preview (when
  // `previewWidth` is not 0) is blue; its sensor data develop red.
  std::string dng(const std::string& relative, int previewWidth, int orientation = 1, bool cropped = false) {
    DngSample sample;
    sample.orientation = orientation;
    if (cropped) {
      sample.cropLeft = sample.cropTop = 20;
      sample.cropWidth = 200;
      sample.cropHeight = 120;
    }
    sample.thumbnail = jpeg(12, 8, {0, 0, 255});
    sample.thumbnailWidth = 12;
    sample.thumbnailHeight = 8;
    if (previewWidth > 0) {
      sample.previewWidth = previewWidth;
      sample.previewHeight = previewWidth * 2 / 3;
      sample.preview = jpeg(sample.previewWidth, sample.previewHeight, {0, 0, 255});
    }
    return file(relative, dngBytes(sample));
  }

  PhotoAsset assetAt(FolderLibrary& library, const std::string& relative) {
    auto found = library.fetchAssets({assetIdentifier(relative)});
    EXPECT_EQ(found.size(), 1u) << relative;
    return found.empty() ? PhotoAsset{} : found[0];
  }

  ImageResult render(FolderLibrary& library, const std::string& relative, double side) {
    ImageRequestOptions options;
    options.synchronous = true;
    return await<ImageResult>([&](auto done) {
      library.requestImage(assetAt(library, relative), ImageSize{side, side}, ContentMode::AspectFit, options, done);
    });
  }
};

// The sensor is 240 x 160: the listing gives that size, turned by the
// orientation; a render takes the embedded preview (blue) only when it
// covers the size asked for (the 12 x 8 thumbnail only when that is tiny),
// and otherwise
// develops the sensor data (red), at half size when that covers it.
TEST_F(RawTest, RawFilesListTheirDevelopedSizeAndRenderFromTheRightSource) {
  dng("A/thumbnail-only.dng", 0);
  dng("A/with-preview.dng", 180);
  dng("A/turned.dng", 180, 6);
  dng("A/cropped.dng", 0, 1, true);
  dng("A/cropped-turned.dng", 0, 8, true);
  auto library = open();

  struct Listed {
    std::string file;
    uint64_t width, height;
  };
  for (const Listed& c : {Listed{"A/thumbnail-only.dng", 240, 160}, Listed{"A/with-preview.dng", 240, 160},
                          Listed{"A/turned.dng", 160, 240}, Listed{"A/cropped.dng", 200, 120},
                          Listed{"A/cropped-turned.dng", 120, 200}}) {
    PhotoAsset asset = assetAt(*library, c.file);
    EXPECT_EQ(asset.pixelWidth, c.width) << c.file;
    EXPECT_EQ(asset.pixelHeight, c.height) << c.file;
  }

  struct Rendered {
    std::string file;
    double side;
    ImageSize size;
    bool fromPreview;
  };
  const Rendered cases[] = {
      {"A/thumbnail-only.dng", 100, {100, 67}, false},   // half size covers
      {"A/thumbnail-only.dng", 10, {10, 7}, true},       // a thumbnail that covers the size will do
      {"A/thumbnail-only.dng", 200, {200, 133}, false},  // full size
      {"A/with-preview.dng", 100, {100, 67}, true},
      {"A/with-preview.dng", 180, {180, 120}, true},
      {"A/with-preview.dng", 200, {200, 133}, false},
      {"A/with-preview.dng", 1024, {240, 160}, false},  // never enlarged
      {"A/turned.dng", 100, {67, 100}, true},
      {"A/turned.dng", 200, {133, 200}, false},
      {"A/cropped.dng", 100, {100, 60}, false},  // no blue border: cropped
      {"A/cropped.dng", 150, {150, 90}, false},
      {"A/cropped-turned.dng", 100, {60, 100}, false},
  };
  for (const Rendered& c : cases) {
    auto result = render(*library, c.file, c.side);
    ASSERT_TRUE(result.image) << c.file << " " << c.side << ": "
                              << (result.error ? result.error->localizedDescription : "");
    ImageSize size = renderedSize(*result.image);
    EXPECT_EQ(size.width, c.size.width) << c.file << " " << c.side;
    EXPECT_EQ(size.height, c.size.height) << c.file << " " << c.side;
    auto mean = averageColour(*result.image);
    ASSERT_TRUE(mean.has_value());
    if (c.fromPreview) {
      EXPECT_LT((*mean)[0], 40) << c.file << " " << c.side;
      EXPECT_GT((*mean)[2], 200) << c.file << " " << c.side;
    } else {
      EXPECT_GT((*mean)[0], 200) << c.file << " " << c.side;
      EXPECT_LT((*mean)[2], 120) << c.file << " " << c.side;  // 155 with the blue border
    }
  }
}

TEST(RawPreviewChoice, APreviewStandsForThePictureWhenItCoversTheTargetInItsProportions) {
  struct Case {
    ImageSize preview;
    int quarterTurns;
    ImageSize visible, target;
    bool covers;
  };
  const Case cases[] = {
      {{1620, 1080}, 0, {6000, 4000}, {1024, 683}, true},
      {{1620, 1080}, 0, {6000, 4000}, {1620, 1080}, true},
      {{1620, 1080}, 0, {6000, 4000}, {1621, 1081}, false},
      {{1620, 1080}, 1, {4000, 6000}, {683, 1024}, true},   // stored on its side
      {{1620, 1080}, 0, {4000, 6000}, {683, 1024}, false},  // not turned: does not cover
      {{1920, 1080}, 0, {6000, 4000}, {1024, 683}, false},  // 16:9 of a 3:2 picture
      {{1616, 1080}, 0, {6000, 4000}, {1024, 683}, true},   // within a pixel's rounding
      {{8, 8}, 0, {6000, 4000}, {6, 4}, false},             // a square thumbnail
  };
  for (const Case& c : cases) {
    EXPECT_EQ(previewCovers(c.preview, c.quarterTurns, c.visible, c.target), c.covers)
        << c.preview.width << "x" << c.preview.height << " turns " << c.quarterTurns << " for " << c.target.width << "x"
        << c.target.height;
  }
}

// A file no decoder here knows fails saying so, a damaged one with
// what was wrong; neither renders its thumbnail instead.
TEST_F(RawTest, UnsupportedAndDamagedRawFilesFailWithTheirReason) {
  std::string whole = dng("A/whole.dng", 180);
  auto bytes = fs::readFile(whole);
  ASSERT_TRUE(bytes);
  std::string text;
  while (text.size() < 8192) text += "this is no raw file at all, only text. ";
  file("A/garbage.nef", text);
  file("A/garbage.avif", text);
  file("A/TRUNCATED.DNG", bytes->substr(0, bytes->size() - 20000));  // the sensor data comes last
  file("A/header-only.dng", bytes->substr(0, 64));
  auto library = open();

  struct Case {
    std::string file;
    double side;
    std::string reason;
  };
  const Case cases[] = {
      {"A/garbage.nef", 100, "no decoder for this file (NEF) and no embedded preview"},
      {"A/garbage.avif", 100, "unsupported format (.avif)"},  // nor does libvips
      {"A/TRUNCATED.DNG", 200, "damaged file: unexpected end of file"},
      {"A/header-only.dng", 100, "damaged file: unexpected end of file"},
  };
  for (const Case& c : cases) {
    auto result = render(*library, c.file, c.side);
    EXPECT_FALSE(result.image) << c.file;
    ASSERT_TRUE(result.error.has_value()) << c.file;
    EXPECT_EQ(result.error->localizedDescription, c.reason) << c.file;
  }
  // The preview comes before the damage: a size it covers still renders.
  EXPECT_TRUE(render(*library, "A/TRUNCATED.DNG", 100).image);
}

// A RAW file LibRaw does not know (a camera newer than it) lists and renders
// the largest preview exiv2 finds in it, turned by the file's orientation and
// never enlarged; without one it fails naming the camera and the format.
TEST_F(RawTest, AFileLibRawDoesNotKnowFallsBackToItsEmbeddedPreview) {
  SampleImage camera;
  camera.width = 96;
  camera.height = 64;
  camera.orientation = 6;
  camera.asciiExifTags = {{"Exif.Image.Make", "Canon"}, {"Exif.Image.Model", "Canon EOS R6"}};
  SampleImage withPreview = camera;
  withPreview.exifThumbnail = std::array{48, 32};
  ASSERT_TRUE(fs::renameFile(image("A/with.jpg", withPreview), root() + "/A/IMG_1.CR3"));
  ASSERT_TRUE(fs::renameFile(image("A/without.jpg", camera), root() + "/A/IMG_2.CR3"));
  auto library = open();

  const PhotoAsset listed = assetAt(*library, "A/IMG_1.CR3");
  EXPECT_EQ(listed.pixelWidth, 32u);
  EXPECT_EQ(listed.pixelHeight, 48u);
  auto result = render(*library, "A/IMG_1.CR3", 256);
  ASSERT_TRUE(result.image) << (result.error ? result.error->localizedDescription : "");
  const ImageSize size = renderedSize(*result.image);
  EXPECT_EQ(size.width, 32);
  EXPECT_EQ(size.height, 48);
  auto colour = averageColour(*result.image);
  ASSERT_TRUE(colour.has_value());
  EXPECT_NEAR((*colour)[0], 200, 8);
  EXPECT_NEAR((*colour)[1], 40, 8);

  EXPECT_EQ(assetAt(*library, "A/IMG_2.CR3").pixelWidth, 0u);
  auto none = render(*library, "A/IMG_2.CR3", 256);
  EXPECT_FALSE(none.image);
  ASSERT_TRUE(none.error.has_value());
  EXPECT_EQ(none.error->localizedDescription, "no decoder for this camera (Canon EOS R6, CR3) and no embedded preview");
}

// An AVIF image sequence (a still's primary image with a movie beside it,
// under the sequence brand) lists and renders its primary image.
TEST_F(RawTest, AvifSequencesListAndRenderTheirPrimaryImage) {
  SampleImage sample;
  sample.width = 64;
  sample.height = 48;
  sample.flatColour = std::array{0, 200, 0};
  std::string still = image("A/still.avif", sample);
  auto bytes = fs::readFile(still);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->substr(4, 8), "ftypavif");
  // Same length, so the item locations still hold: major brand "avis",
  // the still brands kept compatible, and a track box after the rest.
  std::string sequence = *bytes;
  sequence.replace(8, 4, "avis");
  sequence += std::string("\0\0\0\x08moov", 8);
  file("A/sequence.avif", sequence);
  auto library = open();

  PhotoAsset asset = assetAt(*library, "A/sequence.avif");
  EXPECT_EQ(asset.pixelWidth, 64u);
  EXPECT_EQ(asset.pixelHeight, 48u);
  auto result = render(*library, "A/sequence.avif", 32);
  ASSERT_TRUE(result.image) << (result.error ? result.error->localizedDescription : "");
  ImageSize size = renderedSize(*result.image);
  EXPECT_EQ(size.width, 32);
  EXPECT_EQ(size.height, 24);
  auto mean = averageColour(*result.image);
  ASSERT_TRUE(mean.has_value());
  EXPECT_GT((*mean)[1], 150);
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
