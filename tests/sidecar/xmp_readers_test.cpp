// Our sidecars must be read by the tools people use on them. These tests run
// the real programs on a rendered sidecar and skip when they are missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/wait.h>

// exiv2 0.27 hands out std::auto_ptr, deprecated in the language since.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "base/json_reader.h"
#include "base/paths.h"
#include "sidecar/xmp.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

// Result of one shell command: the child's exit code and everything it wrote to standard output.
struct CommandOutput {
  // Stays -1 when the pipe cannot be opened or the child did not exit normally, so a comparison
  // against 0 fails.
  int status = -1;
  std::string out;
};

// Runs the command through the shell with popen and collects its whole output in 4096-byte reads
// until fread returns 0. Callers append 2>&1 when they want error text in out as well.
CommandOutput run(const std::string& command) {
  CommandOutput result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = ::pclose(pipe);
  // pclose returns a wait status rather than an exit code, so WEXITSTATUS is read only after a
  // normal exit. A child killed by a signal reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Relies only on the exit status of the shell's command -v, with its output discarded. Tests call
// this first and skip rather than fail when a tool is absent.
bool installed(const std::string& tool) { return run("command -v " + tool + " >/dev/null 2>&1").status == 0; }

// A sidecar with every kind of value readers look at, and characters that
// need escaping.
std::string writeRichSidecar(const testing::ScratchDir& dir,
                             const AssetLocation& location = AssetLocation{60.391263, -5.322054, 12.5, 4}) {
  xmpSidecarData d;
  d.AssetID = "4A2F/L0/001";
  d.OriginalFilename = "IMG_0007.HEIC";
  d.ExportedFilename = "IMG_0007 <Tom & Jerry's>.jpg";
  d.Album = "Summer \"24\"\tat sea";
  d.Keywords = {"Summer & Sun", "Bergen"};
  d.MediaSubtypes = {"photoHDR"};
  d.KeepframeVersion = "0.10.0";
  d.ExportedAt = "2024-07-01T10:00:00Z";
  // A favourite renders xmp:Rating as 5, which the exiftool test reads back.
  d.IsFavorite = true;
  d.CreateDate = "2024-06-30T18:12:01+02:00";
  d.ModifyDate = "2024-07-01T08:00:00+02:00";
  // Taken from the parameter so the exiv2 test can vary hemisphere and altitude sign while the
  // rest of the record stays fixed.
  d.Location = location;
  Placemark pm;
  pm.Name = "Bryggen";
  pm.Thoroughfare = "Bryggen 1";
  pm.AreasOfInterest = {"Bryggen"};
  d.Placemark = pm;
  d.Resources = {{"photo", "IMG_0007.HEIC", "public.heic", true, 2048}};
  // The tests use the value returned by dir.write as the sidecar's path.
  return dir.write("IMG_0007.xmp", renderXMP(d));
}

TEST(XMPReaders, XmllintAcceptsTheDocument) {
  if (!installed("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  testing::ScratchDir dir;
  std::string path = writeRichSidecar(dir);
  // --noout suppresses the parsed tree, so any output at all is an error or a warning. This is why
  // out must be empty as well as the status being 0.
  CommandOutput result = run("xmllint --noout '" + path + "' 2>&1");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "");
}

TEST(XMPReaders, ExiftoolReadsTitleRatingDatesKeywordsAndPosition) {
  if (!installed("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  testing::ScratchDir dir;
  std::string path = writeRichSidecar(dir);
  // -j prints JSON, -n gives raw numbers instead of formatted ones so coordinates stay signed
  // decimals, and -G1 prefixes each tag with its group, such as XMP-dc.
  CommandOutput result = run("exiftool -j -n -G1 '" + path + "' 2>&1");
  ASSERT_EQ(result.status, 0) << result.out;

  JsonParser parser;
  auto doc = parser.parse(result.out);
  ASSERT_TRUE(doc.ok()) << result.out;
  std::optional<JsonValue> tags;
  // exiftool prints an array with one object per file. With a single file, the callback keeps that
  // one object.
  ASSERT_TRUE(doc->forEachItem([&](const JsonValue& item) -> Result<void> {
    tags = item;
    return {};
  }));
  ASSERT_TRUE(tags.has_value()) << result.out;

  // Sentinel strings keep each EXPECT readable: a missing tag shows as <absent>, a non-string one
  // as <not text>.
  auto text = [&](std::string_view key) -> std::string {
    auto field = tags->find(key);
    if (!field) return "<absent>";
    auto s = field->getString();
    return s ? std::string(*s) : "<not text>";
  };
  // Missing or non-numeric tags yield -1e9, far from any expected value, so the comparison fails
  // visibly.
  auto number = [&](std::string_view key) -> double {
    auto field = tags->find(key);
    if (!field) return -1e9;
    return field->getDouble().valueOr(-1e9);
  };
  // The escaping must be undone by the reader, so the title comes back with its raw angle
  // brackets, ampersand and apostrophe.
  EXPECT_EQ(text("XMP-dc:Title"), "IMG_0007 <Tom & Jerry's>.jpg");
  EXPECT_EQ(number("XMP-xmp:Rating"), 5);
  // exiftool reports XMP dates in its own colon-separated form and keeps the +02:00 offset.
  EXPECT_EQ(text("XMP-xmp:CreateDate"), "2024:06:30 18:12:01+02:00");
  EXPECT_EQ(text("XMP-xmp:ModifyDate"), "2024:07:01 08:00:00+02:00");
  EXPECT_NEAR(number("XMP-exif:GPSLatitude"), 60.391263, 1e-9);
  EXPECT_NEAR(number("XMP-exif:GPSLongitude"), -5.322054, 1e-9);
  EXPECT_NEAR(number("XMP-exif:GPSAltitude"), 12.5, 1e-9);
  // An altitude of 12.5 is above sea level, so the reference is 0.
  EXPECT_EQ(number("XMP-exif:GPSAltitudeRef"), 0);

  std::vector<std::string> subjects;
  auto subject = tags->find("XMP-dc:Subject");
  ASSERT_TRUE(subject.has_value()) << result.out;
  // Subject is an RDF Seq, which exiftool gives as a JSON array; its order must match the keywords
  // as set.
  ASSERT_TRUE(readJson(*subject, subjects)) << result.out;
  EXPECT_EQ(subjects, (std::vector<std::string>{"Summer & Sun", "Bergen"}));
}

// Programs built on exiv2 turn the XMP position into EXIF GPS tags; the
// conversion must succeed and give the position back to the centimetre.
TEST(XMPReaders, Exiv2ConvertsThePositionToExifGps) {
  // One position, with the EXIF hemisphere letters and altitude reference expected after
  // conversion.
  struct Case {
    AssetLocation location;
    const char* latitudeRef;
    const char* longitudeRef;
    long altitudeRef;
  };
  // Covers north-west with positive altitude, south-east with negative altitude and reference 1,
  // and tiny fractions near 0 and 180 degrees.
  const Case cases[] = {
      {{60.391263, -5.322054, 12.5, 4}, "N", "W", 0},
      {{-33.85680512, 151.21527634, -3.25, 0}, "S", "E", 1},
      {{0.0000001, 179.9999999, 0, 0}, "N", "E", 0},
  };
  // The exiv2 XMP parser is initialised once, before any decode call.
  Exiv2::XmpParser::initialize();
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    // Each case renders into a fresh scratch directory and reads the packet back as text for
    // exiv2.
    std::string packet = dir.read(paths::base(writeRichSidecar(dir, c.location)));
    Exiv2::XmpData xmp;
    // decode returns 0 on success.
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, packet), 0);
    Exiv2::ExifData exif;
    Exiv2::copyXmpToExif(xmp, exif);
    auto tag = [&](const char* key) -> const Exiv2::Exifdatum* {
      auto it = exif.findKey(Exiv2::ExifKey(key));
      return it == exif.end() ? nullptr : &*it;
    };
    // EXIF stores a coordinate as three unsigned rationals for degrees, minutes and seconds. Part
    // i is divided by 60^i and the parts are summed, so parts 60, 23 and 28.5468 give 60.391263. A
    // wrong type or count returns -1, which fails the comparison.
    auto degrees = [&](const char* key) {
      const auto* value = tag(key);
      if (!value || value->typeId() != Exiv2::unsignedRational || value->count() != 3) return -1.0;
      double sum = 0;
      for (long i = 0; i < 3; ++i) {
        Exiv2::Rational part = value->toRational(i);
        sum += static_cast<double>(part.first) / part.second / std::pow(60.0, static_cast<double>(i));
      }
      return sum;
    };
    // Labels any failure with the case's latitude so the failing case can be told apart.
    SCOPED_TRACE(c.location.Latitude);
    // About a centimetre, in degrees.
    EXPECT_NEAR(degrees("Exif.GPSInfo.GPSLatitude"), std::fabs(c.location.Latitude), 1e-7);
    EXPECT_NEAR(degrees("Exif.GPSInfo.GPSLongitude"), std::fabs(c.location.Longitude), 1e-7);
    // Asserts presence before the results of tag are dereferenced below.
    ASSERT_TRUE(tag("Exif.GPSInfo.GPSLatitudeRef") && tag("Exif.GPSInfo.GPSLongitudeRef"));
    EXPECT_EQ(tag("Exif.GPSInfo.GPSLatitudeRef")->toString(), c.latitudeRef);
    EXPECT_EQ(tag("Exif.GPSInfo.GPSLongitudeRef")->toString(), c.longitudeRef);
    const auto* altitude = tag("Exif.GPSInfo.GPSAltitude");
    ASSERT_TRUE(altitude && altitude->typeId() == Exiv2::unsignedRational);
    Exiv2::Rational metres = altitude->toRational(0);
    // Only the magnitude is stored here, because the sign travels in GPSAltitudeRef. Exact
    // equality holds because these altitudes are exact in binary.
    EXPECT_DOUBLE_EQ(static_cast<double>(metres.first) / metres.second, std::fabs(c.location.Altitude));
    ASSERT_TRUE(tag("Exif.GPSInfo.GPSAltitudeRef"));
    // 1 means below sea level, matching the negative altitude of the second case.
    EXPECT_EQ(tag("Exif.GPSInfo.GPSAltitudeRef")->toLong(0), c.altitudeRef);
  }
}

}  // namespace
}  // namespace keepframe
