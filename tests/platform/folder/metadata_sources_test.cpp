/*
 * Tests how a file's metadata becomes a listed asset's creation date, position and favourite flag.
 * The first test calls the text parsers directly on dates, offsets and XMP coordinates. The
 * fixture tests write sample JPEGs into album A, open a library over them and compare each listed
 * asset with the case at the same index. Most run under a LocalZone, so a date without an offset
 * resolves in a known zone. Two open the library twice over one cache and count reads through the
 * fixture's reads_ to show what the second run took from the cache.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "library_fixture.h"
#include "local_zone.h"
#include "platform/folder/metadata/metadata.h"
#include "platform/folder/metadata/metadata_tags.h"

namespace keepframe::platform::folder::testing {
namespace {

// A sample image with what `fill` sets on it.
template <typename Fill>
SampleImage sample(Fill fill) {
  // Starts from the defaults, so each case sets only the fields it tests.
  SampleImage image;
  fill(image);
  return image;
}

// Each table pairs input text with its expected result; std::nullopt means the text is rejected.
TEST(MetadataText, DatesOffsetsAndCoordinates) {
  struct DateCase {
    std::string text, local;
    std::optional<int> offset;
  };
  // The local wall time is kept as text with the offset apart. A day alone becomes midnight and a
  // missing seconds field becomes 00. A trailing escape, a one-digit offset, mixed separators, an
  // all-zero date, month 13, hour 24, blank placeholders and empty text are each rejected.
  const DateCase dates[] = {
      {"2021:07:04 10:20:30", "2021-07-04 10:20:30", std::nullopt},
      {"2021-07-04T10:20:30+02:00", "2021-07-04 10:20:30", 120},
      {"2021-07-04T10:20:30.123-05:30", "2021-07-04 10:20:30", -330},
      {"2021-07-04T10:20Z", "2021-07-04 10:20:00", 0},
      {"2021-07-04", "2021-07-04 00:00:00", std::nullopt},
      {"2021:07:04 10:20:30\\0", "", std::nullopt},
      {"2021-07-04T10:20:30+2", "", std::nullopt},
      {"2021-07:04 10:20:30", "", std::nullopt},
      {"0000:00:00 00:00:00", "", std::nullopt},
      {"2021:13:04 10:20:30", "", std::nullopt},
      {"2021:07:04 24:00:00", "", std::nullopt},
      {"    :  :     :  :  ", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : dates) {
    auto parsed = parseDateText(c.text);
    // A rejected text compares as an empty local time with no offset, so one pair of expectations
    // covers both outcomes.
    EXPECT_EQ(parsed ? parsed->local : "", c.local) << c.text;
    EXPECT_EQ(parsed ? parsed->offsetMinutes : std::nullopt, c.offset) << c.text;
  }

  struct OffsetCase {
    std::string text;
    std::optional<int> minutes;
  };
  // Hours with optional minutes, with or without a colon: "-0530" gives -(5*60+30) = -330 and
  // "+09" gives 540. "+19:00" is out of range; a missing sign or a one-digit minute is rejected.
  const OffsetCase offsets[] = {{"+02:00", 120}, {"-0530", -330}, {"+09", 540}, {"Z", 0},
                                {"+19:00", std::nullopt}, {"02:00", std::nullopt}, {"+02:0", std::nullopt}};
  for (const auto& c : offsets) EXPECT_EQ(parseOffsetText(c.text), c.minutes) << c.text;

  struct CoordinateCase {
    std::string text;
    std::optional<double> degrees;
  };
  // Degrees, then minutes or minutes and seconds, then a hemisphere letter, with S and W negative.
  // "10,45.1234W" gives -(10 + 45.1234/60) and "33,51,24.5S" gives -(33 + 51/60 + 24.5/3600).
  // Plain decimal degrees, a missing or unknown letter, 60 minutes and a leading minus are
  // rejected.
  const CoordinateCase coordinates[] = {
      {"59,54.8320800N", 59.913868}, {"10,45.1234W", -10.752056666666667}, {"33,51,24.5S", -33.856805555555556},
      {"0,0.0E", 0.0},              {"59.913868N", std::nullopt},         {"59,54.83", std::nullopt},
      {"59,60.0N", std::nullopt},   {"-59,54.83N", std::nullopt},         {"59,54.83X", std::nullopt},
  };
  for (const auto& c : coordinates) {
    auto parsed = parseXmpCoordinate(c.text);
    // ASSERT ends the test on a mismatch, so *c.degrees below is only read when it holds a value.
    ASSERT_EQ(parsed.has_value(), c.degrees.has_value()) << c.text;
    if (parsed) {
      EXPECT_NEAR(*parsed, *c.degrees, 1e-9) << c.text;
    }
  }
}

class MetadataSourcesTest : public LibraryFixture {
 protected:
  // Every sample goes into album A. If the album is missing, the test fails and an empty list
  // comes back, which the caller's size check also reports.
  std::vector<PhotoAsset> listAlbum(FolderLibrary& library) {
    auto albums = library.fetchAlbums();
    const Collection* album = titled(albums, "A");
    EXPECT_NE(album, nullptr);
    return album ? library.fetchAssetsInCollection(*album, {}) : std::vector<PhotoAsset>{};
  }
};

// Dates come from EXIF, then XMP, then IPTC, then the file; a date without
// an offset takes the offset of a later source with the same local time.
TEST_F(MetadataSourcesTest, DatesPositionsAndRatingsFromEverySource) {
  LocalZone zone;  // UTC+3
  struct Expected {
    std::optional<int64_t> created;  // absent: the file's modification time
    std::optional<std::pair<double, double>> position;
    double altitude = 0;
    bool favourite = false;
  };
  struct Case {
    std::string name;
    SampleImage sample;
    Expected expected;
  };
  // Results are matched to cases by index, so this array must follow the listing's order. The name
  // prefixes keep it in byte order: e1, e2 and e3 come before e_ because '1' sorts below '_'.
  const Case cases[] = {
      {"a_exif_offset", sample([](SampleImage& s) {
         // 10:20:30+02:00 is 08:20:30 UTC, 1625386830. EXIF comes first, so the XMP date of 2000
         // is ignored.
         s.dateTimeOriginal = "2021:07:04 10:20:30";
         s.offsetTimeOriginal = "+02:00";
         s.xmpTags = {{"Xmp.photoshop.DateCreated", "2000-01-01T00:00:00Z"}};
       }),
       {1625386830, std::nullopt, 0, false}},
      {"b_exif_offset_from_xmp", sample([](SampleImage& s) {
         // EXIF has no offset. XMP's date has the same local time, so its +02:00 joins and gives
         // the same instant as the case above.
         s.dateTimeOriginal = "2021:07:04 10:20:30";
         s.xmpTags = {{"Xmp.exif.DateTimeOriginal", "2021-07-04T10:20:30+02:00"}};
       }),
       {1625386830, std::nullopt, 0, false}},
      {"c_xmp_photoshop", sample([](SampleImage& s) {
         // The -05:00 offset moves 03:04:05 to 08:04:05 UTC.
         s.xmpTags = {{"Xmp.photoshop.DateCreated", "2019-01-02T03:04:05-05:00"}};
       }),
       {1546416245, std::nullopt, 0, false}},
      {"d_xmp_create_local", sample([](SampleImage& s) {
         // With no offset the run's zone applies: 08:09:10 at UTC+3 is 05:09:10 UTC, 1433653750.
         s.xmpTags = {{"Xmp.xmp.CreateDate", "2015-06-07T08:09:10"}};
       }),
       {1433653750, std::nullopt, 0, false}},
      // A day alone never beats a full time: the XMP day gives way to the
      // time and offset of IPTC, and does not move EXIF's.
      {"e1_xmp_day_iptc_time", sample([](SampleImage& s) {
         // IPTC's 12:00+01:00 is 11:00 UTC, 1267700400.
         s.xmpTags = {{"Xmp.photoshop.DateCreated", "2010-03-04"}};
         s.iptcTags = {{"Iptc.Application2.DateCreated", "2010-03-04"},
                       {"Iptc.Application2.TimeCreated", "12:00:00+01:00"}};
       }),
       {1267700400, std::nullopt, 0, false}},
      {"e2_exif_time_xmp_day", sample([](SampleImage& s) {
         // EXIF's time stays local at UTC+3: 07:20:30 UTC, 1625383230.
         s.dateTimeOriginal = "2021:07:04 10:20:30";
         s.xmpTags = {{"Xmp.photoshop.DateCreated", "2021-07-04"}};
       }),
       {1625383230, std::nullopt, 0, false}},
      {"e3_xmp_day_alone", sample([](SampleImage& s) {
         // Midnight local at UTC+3 is 21:00 UTC the day before, 1433624400.
         s.xmpTags = {{"Xmp.photoshop.DateCreated", "2015-06-07"}};
       }),
       {1433624400, std::nullopt, 0, false}},
      {"e_iptc", sample([](SampleImage& s) {
         s.iptcTags = {{"Iptc.Application2.DateCreated", "2010-03-04"},
                       {"Iptc.Application2.TimeCreated", "12:00:00+01:00"}};
       }),
       {1267700400, std::nullopt, 0, false}},
      {"f_exif_date_as_garbage", sample([](SampleImage& s) {
         // The unparsable EXIF date falls through to XMP, whose Z gives 08:09:10 UTC.
         s.asciiExifTags = {{"Exif.Photo.DateTimeOriginal", "garbage"}};
         s.xmpTags = {{"Xmp.xmp.CreateDate", "2015-06-07T08:09:10Z"}};
       }),
       {1433664550, std::nullopt, 0, false}},
      {"g_exif_gps", sample([](SampleImage& s) {
         // EXIF's position wins over XMP's 10,0.0 pair.
         s.latitude = 48.858222;
         s.longitude = -2.2945;
         s.xmpTags = {{"Xmp.exif.GPSLatitude", "10,0.0N"}, {"Xmp.exif.GPSLongitude", "10,0.0E"}};
       }),
       {std::nullopt, std::pair{48.858222, -2.2945}, 0, false}},
      // GPS rationals written with the ASCII type are no position at all.
      {"h_gps_as_text", sample([](SampleImage& s) {
         s.asciiExifTags = {{"Exif.GPSInfo.GPSLatitudeRef", "N"},
                            {"Exif.GPSInfo.GPSLatitude", "53/1 51/1 0/1"},
                            {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                            {"Exif.GPSInfo.GPSLongitude", "8/1 49/1 0/1"}};
       }),
       {std::nullopt, std::nullopt, 0, false}},
      {"i_gps_as_text_then_xmp", sample([](SampleImage& s) {
         // XMP supplies the position and the altitude. 1234/10 is 123.4, and ref 1 puts it below
         // sea level, giving -123.4.
         s.asciiExifTags = {{"Exif.GPSInfo.GPSLatitude", "53.85"}, {"Exif.GPSInfo.GPSLongitude", "49.83"}};
         s.xmpTags = {{"Xmp.exif.GPSLatitude", "59,54.8321N"},
                      {"Xmp.exif.GPSLongitude", "10,45.1234W"},
                      {"Xmp.exif.GPSAltitude", "1234/10"},
                      {"Xmp.exif.GPSAltitudeRef", "1"}};
       }),
       {std::nullopt, std::pair{59.913868333333333, -10.752056666666667}, -123.4, false}},
      {"j_xmp_rating_5_0", sample([](SampleImage& s) { s.xmpTags = {{"Xmp.xmp.Rating", "5.0"}}; }),
       {std::nullopt, std::nullopt, 0, true}},
      {"k_xmp_rating_4_5", sample([](SampleImage& s) { s.xmpTags = {{"Xmp.xmp.Rating", "4.5"}}; }), {std::nullopt, std::nullopt, 0, false}},
      {"l_exif_rating_as_text", sample([](SampleImage& s) { s.asciiExifTags = {{"Exif.Image.Rating", "5"}}; }),
       {std::nullopt, std::nullopt, 0, false}},
      // A camera's own five stars, in its maker note.
      {"m_maker_note_rating_5", sample([](SampleImage& s) { s.fujifilmRating = 5; }),
       {std::nullopt, std::nullopt, 0, true}},
      {"n_maker_note_rating_4", sample([](SampleImage& s) { s.fujifilmRating = 4; }),
       {std::nullopt, std::nullopt, 0, false}},
  };
  // No case sets a size, so the fixture writes each one at 64 x 48.
  for (const auto& c : cases) image("A/" + c.name + ".jpg", c.sample);

  auto assets = listAlbum(*open());
  ASSERT_EQ(assets.size(), std::size(cases));
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& asset = assets[i];
    const Expected& expected = cases[i].expected;
    SCOPED_TRACE(cases[i].name);
    // For a case with no expected date, this checks that the creation date falls back to the
    // modification date.
    EXPECT_EQ(unixOf(asset.creationDate),
              expected.created ? *expected.created : unixOf(asset.modificationDate));
    // ASSERT guards the reads of expected.position below.
    ASSERT_EQ(asset.location.has_value(), expected.position.has_value());
    if (asset.location) {
      EXPECT_NEAR(asset.location->latitude, expected.position->first, 1e-6);
      EXPECT_NEAR(asset.location->longitude, expected.position->second, 1e-6);
      EXPECT_NEAR(asset.location->altitude, expected.altitude, 1e-9);
    }
    EXPECT_EQ(asset.isFavorite, expected.favourite);
  }
}

// A capture's offset belongs to its date: EXIF's DateTimeOriginal takes
// OffsetTimeOriginal alone (OffsetTime dates the file's last change,
// OffsetTimeDigitized its scan), an EXIF offset never moves another block's
// date, and another block's offset only joins a date of the same local time.
TEST_F(MetadataSourcesTest, AnOffsetComesFromTheBlockAndTimeOfItsDate) {
  LocalZone zone;  // UTC+3
  struct Case {
    std::string name;
    SampleImage sample;
    int64_t created;
  };
  const Case cases[] = {
      {"a_other_offsets_alone", sample([](SampleImage& s) {
         s.dateTimeOriginal = "2021:07:04 10:20:30";
         // OffsetTime and OffsetTimeDigitized are both ignored, so 10:20:30 takes the zone's
         // +03:00.
         s.asciiExifTags = {{"Exif.Photo.OffsetTime", "+05:00"}, {"Exif.Photo.OffsetTimeDigitized", "+06:00"}};
       }),
       1625383230},  // 10:20:30 local, +03:00
      {"b_all_three_offsets", sample([](SampleImage& s) {
         s.dateTimeOriginal = "2021:07:04 10:20:30";
         // OffsetTimeOriginal wins over the two other offsets.
         s.offsetTimeOriginal = "+02:00";
         s.asciiExifTags = {{"Exif.Photo.OffsetTime", "+05:00"}, {"Exif.Photo.OffsetTimeDigitized", "+06:00"}};
       }),
       1625386830},  // 10:20:30+02:00
      {"c_exif_offset_without_its_date", sample([](SampleImage& s) {
         // An EXIF offset without an EXIF date does not reach XMP's local date.
         s.offsetTimeOriginal = "-07:00";
         s.xmpTags = {{"Xmp.xmp.CreateDate", "2015-06-07T08:09:10"}};
       }),
       1433653750},  // 08:09:10 local, +03:00
      {"d_xmp_offset_of_another_time", sample([](SampleImage& s) {
         s.dateTimeOriginal = "2021:07:04 10:20:30";
         // XMP's local time is 11:20:30, not 10:20:30, so its +02:00 is not joined.
         s.xmpTags = {{"Xmp.exif.DateTimeOriginal", "2021-07-04T11:20:30+02:00"}};
       }),
       1625383230},
      {"e_iptc_offset_of_another_time", sample([](SampleImage& s) {
         s.dateTimeOriginal = "2021:07:04 10:20:30";
         // IPTC's time is one second later, so its -04:00 is not joined either.
         s.iptcTags = {{"Iptc.Application2.DateCreated", "2021-07-04"},
                       {"Iptc.Application2.TimeCreated", "10:20:31-04:00"}};
       }),
       1625383230},
  };
  for (const auto& c : cases) image("A/" + c.name + ".jpg", c.sample);

  auto assets = listAlbum(*open());
  ASSERT_EQ(assets.size(), std::size(cases));
  for (size_t i = 0; i < assets.size(); ++i) {
    EXPECT_EQ(unixOf(assets[i].creationDate), cases[i].created) << cases[i].name;
  }
}

// A date without an offset is local time of the run that lists it, also
// when an earlier run in another zone cached it.
TEST_F(MetadataSourcesTest, ALocalDateFollowsTheZoneOfTheListingRun) {
  // Both files share one local time. Fixed carries +00:00, so its instant, 1625394030, is the same
  // in any zone.
  SampleImage local, fixed;
  local.dateTimeOriginal = fixed.dateTimeOriginal = "2021:07:04 10:20:30";
  fixed.offsetTimeOriginal = "+00:00";
  image("A/fixed.jpg", fixed);
  image("A/local.jpg", local);
  {
    // The first run reads both files and fills the cache. Fixed lists before local by name.
    LocalZone east("XYZ-3");
    auto assets = listAlbum(*open());
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(unixOf(assets[0].creationDate), 1625394030);
    // At UTC+3, local's wall time is three hours earlier in UTC.
    EXPECT_EQ(unixOf(assets[1].creationDate), 1625394030 - 3 * 3600);
  }
  // In the POSIX form "XYZ+5" is five hours west of UTC, so 10:20:30 local is 15:20:30 UTC.
  LocalZone west("XYZ+5");
  auto assets = listAlbum(*open());
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(reads_.load(), 2);  // the second run read nothing
  EXPECT_EQ(unixOf(assets[0].creationDate), 1625394030);
  // Nothing was read again, so the cached record kept the local time without an offset, and the
  // new zone applies to it.
  EXPECT_EQ(unixOf(assets[1].creationDate), 1625394030 + 5 * 3600);
}

// A file that could not be read once is read again when it changes, even
// when its size and modification time stay the same.
TEST_F(MetadataSourcesTest, AFailedReadIsNotKeptForGood) {
  // Keeps a valid 64 x 48 JPEG's bytes to restore later.
  std::string path = image("A/photo.jpg");
  auto bytes = fs::readFile(path);
  ASSERT_TRUE(bytes);
  // Access and modification times are both set to one fixed second, so both runs see the same
  // mtime.
  struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  // The filler has the image's length, so the size matches and only the contents differ.
  file("A/photo.jpg", std::string(bytes->size(), 'x'));
  // Overwriting moved the mtime. Resetting it leaves the status change time as the only sign that
  // anything changed.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto first = listAlbum(*open());
  ASSERT_EQ(first.size(), 1u);
  // Unreadable contents list with a width of 0.
  EXPECT_EQ(first[0].pixelWidth, 0u);

  // Restoring the bytes changes the status time again, which is what lets the cached failure be
  // read anew.
  file("A/photo.jpg", *bytes);
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto second = listAlbum(*open());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].pixelWidth, 64u);
  EXPECT_EQ(second[0].pixelHeight, 48u);
  // One read per run: the second run does not serve the failure from the cache.
  EXPECT_EQ(reads_.load(), 2);
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
