// What a preview carries of its photo, read back with exiftool: the words
// (title, caption, keywords, rating) from XMP or, without it, from IPTC and
// EXIF, the camera, the sub-seconds, a southern and western position, and
// orientation 1 for a photo that was turned.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exiftool.h"
#include "library_fixture.h"
#include "local_zone.h"

namespace keepframe::platform::folder::testing {
namespace {

class PreviewMetadataTest : public LibraryFixture {
 protected:
  // The JPEG preview of the library's only photo, as written to disk.
  std::string previewOf(const std::string& relative, EmbeddedMetadata metadata) {
    // Opens a fresh library and fetches the one asset by the identifier of its relative path.
    auto library = open();
    auto assets = library->fetchAssets({assetIdentifier(relative)});
    EXPECT_EQ(assets.size(), 1u);
    if (assets.empty()) return "";
    ImageRequestOptions options;
    options.synchronous = true;
    options.embeddedMetadata = metadata;
    // await blocks until requestImage's handler delivers the ImageResult. A 32 x 32 aspect-fit
    // request keeps the preview small.
    auto result = await<ImageResult>([&](auto done) {
      library->requestImage(assets[0], ImageSize{32, 32}, ContentMode::AspectFit, options, done);
    });
    EXPECT_TRUE(result.image);
    if (!result.image) return "";
    // The metadata exiftool reads back is whatever this JPEG encoding (quality 0.8) embeds.
    auto jpeg = library->imageData(*result.image, "jpeg", 0.8);
    EXPECT_TRUE(jpeg.has_value());
    // Writes under previews/ with the same relative path, so the two photos' previews do not
    // collide.
    return scratch_.write("previews/" + relative, jpeg.value_or(""));
  }
};

// The tags are in the order of each case's want vector. The Composite tags give signed
// coordinates, which is how the southern and western signs show.
const std::vector<std::string> kTags{
    "DateTimeOriginal", "OffsetTimeOriginal", "SubSecTimeOriginal", "Composite:GPSLatitude",
    "Composite:GPSLongitude", "Composite:GPSAltitude", "Make", "Model", "Orientation",
    "XMP-dc:Title", "XMP-dc:Description", "XMP-dc:Subject", "XMP-xmp:Rating",
};

TEST_F(PreviewMetadataTest, APreviewCarriesItsPhotosDateCameraPlaceAndWords) {
  // Fixes the zone, so the outcome does not depend on the machine's TZ.
  LocalZone zone;
  SampleImage described;
  described.dateTimeOriginal = "2021:07:04 10:20:30";
  described.offsetTimeOriginal = "+10:00";
  // Both coordinates are negative, to check that the signs survive in the preview.
  described.latitude = -33.8568;
  described.longitude = -151.2153;
  described.xmpRating = 4;
  described.xmpTags = {{"Xmp.dc.title", "lang=\"x-default\" Opera House"},
                       {"Xmp.dc.description", "lang=\"x-default\" Evening ferry"},
                       {"Xmp.dc.subject", "harbour"}};
  described.asciiExifTags = {{"Exif.Image.Make", "Canon"},
                             {"Exif.Image.Model", "EOS R6"},
                             {"Exif.Photo.SubSecTimeOriginal", "25"}};
  image("a/described.jpg", described);

  // Words only in IPTC and EXIF, turned on its side, no offset.
  SampleImage older;
  older.dateTimeOriginal = "2009:01:02 03:04:05";
  // Stored turned, yet the expected preview reports orientation 1.
  older.orientation = 6;
  older.exifRating = 2;
  older.iptcTags = {{"Iptc.Application2.ObjectName", "Old Town"},
                    {"Iptc.Application2.Caption", "Market day"},
                    {"Iptc.Application2.Keywords", "market"}};
  older.asciiExifTags = {{"Exif.Image.Make", "NIKON"}, {"Exif.Image.Model", "D100"}};
  image("b/older.jpg", older);

  // "-" stands for a tag the preview lacks. Altitude is never set, and older has no offset, no
  // sub-seconds and no position.
  const struct {
    std::string relative;
    EmbeddedMetadata metadata;
    std::vector<std::string> want;
  } cases[] = {
      {"a/described.jpg", EmbeddedMetadata::All,
       {"2021:07:04 10:20:30", "+10:00", "25", "-33.8568", "-151.2153", "-", "Canon", "EOS R6", "1", "Opera House",
        "Evening ferry", "harbour", "4"}},
      {"a/described.jpg", EmbeddedMetadata::WithoutLocation,
       {"2021:07:04 10:20:30", "+10:00", "25", "-", "-", "-", "Canon", "EOS R6", "1", "Opera House", "Evening ferry",
        "harbour", "4"}},
      {"b/older.jpg", EmbeddedMetadata::All,
       {"2009:01:02 03:04:05", "-", "-", "-", "-", "-", "NIKON", "D100", "1", "Old Town", "Market day", "market",
        "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string preview = previewOf(c.relative, c.metadata);
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(exiftoolValues(preview, kTags), c.want);
  }
}

// None removes even the orientation tag: "-" here, where the other previews report 1.
TEST_F(PreviewMetadataTest, NoneAskedForLeavesThePreviewBare) {
  SampleImage sample;
  sample.dateTimeOriginal = "2021:07:04 10:20:30";
  sample.latitude = 48.8584;
  sample.longitude = 2.2945;
  sample.asciiExifTags = {{"Exif.Image.Make", "Canon"}};
  image("a/bare.jpg", sample);
  const std::string preview = previewOf("a/bare.jpg", EmbeddedMetadata::None);
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ(exiftoolValues(preview, {"DateTimeOriginal", "Composite:GPSLatitude", "Make", "Orientation"}),
            (std::vector<std::string>{"-", "-", "-", "-"}));
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
