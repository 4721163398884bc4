/*
 * Tests how writeSidecarIfNeeded turns an export result and a pending asset into XMP and JSON
 * sidecars, and the helpers it rests on: sidecar path naming, parsing of the sidecar option,
 * building the xmpSidecarData record with sidecarData, and rendering. The WriteSidecarTest fixture
 * prepares a favorite asset with a creation date and a location, a fake bridge whose geocode
 * answer counts its calls, and a fixed clock. runOf bundles options, the originals flag and an
 * optional geocode cache into a SidecarRun over the fixture's FaultyFileSystem, so tests can
 * inject failures. Golden strings pin the full output of both renderers for one fully populated
 * asset.
 */
#include "sidecar/sidecar_writer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/fs.h"
#include "sidecar/geocode_cache.h"
#include "sidecar/inspect.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/sidecar_paths.h"
#include "sidecar/xmp.h"
#include "support/case_name.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

struct PathCase {
  std::string file;
  std::string xmp;
  std::string json;
};

class SidecarPathTest : public ::testing::TestWithParam<PathCase> {};

// Only the final extension of the last element is replaced: "IMG_1.tar.gz" keeps ".tar". "a.b/c"
// has none, so one is appended. ".photo" counts wholly as an extension, which leaves "dir/.xmp".
TEST_P(SidecarPathTest, ReplacesTheExtensionOfTheLastElement) {
  EXPECT_EQ(sidecarPath(GetParam().file), GetParam().xmp);
  EXPECT_EQ(jsonSidecarPath(GetParam().file), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SidecarPathTest,
    ::testing::Values(PathCase{"IMG_0001.JPG", "IMG_0001.xmp", "IMG_0001.json"},
                      PathCase{"out/Trips/IMG_1.tar.gz", "out/Trips/IMG_1.tar.xmp", "out/Trips/IMG_1.tar.json"},
                      PathCase{"clip", "clip.xmp", "clip.json"}, PathCase{"a.b/c", "a.b/c.xmp", "a.b/c.json"},
                      PathCase{"dir/.photo", "dir/.xmp", "dir/.json"}),
    [](const auto& info) { return testing::caseName(info.index, info.param.file); });

struct EnabledCase {
  std::string option;
  bool xmp;
  bool json;
};

class SidecarEnabledTest : public ::testing::TestWithParam<EnabledCase> {};

// The option is split on commas, each item is trimmed and compared exactly. " json ,xmp" enables
// both kinds. "XMP" enables neither because case counts, and "xmpjson" is one item equal to
// neither kind.
TEST_P(SidecarEnabledTest, MatchesTrimmedListItems) {
  EXPECT_EQ(sidecarEnabled(GetParam().option, "xmp"), GetParam().xmp);
  EXPECT_EQ(sidecarEnabled(GetParam().option, "json"), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidecarEnabledTest,
                         ::testing::Values(EnabledCase{"none", false, false}, EnabledCase{"", false, false},
                                           EnabledCase{"xmp", true, false}, EnabledCase{"json", false, true},
                                           EnabledCase{"xmp, json", true, true}, EnabledCase{" json ,xmp", true, true},
                                           EnabledCase{"XMP", false, false}, EnabledCase{"xmpjson", false, false}),
                         [](const auto& info) { return testing::caseName(info.index, info.param.option); });

// The sidecars of BothSidecarsCarryEveryFieldWhereItBelongs; "{root}" is
// the backup root.
const std::string kEveryFieldXMP =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description xmlns:keepframe=\"https://keepframe.invalid/tools/shotvault/ns/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
    "      keepframe:xmpSchemaVersion=\"2\"\n"
    "      keepframe:assetID=\"4A2F/L0/001\"\n"
    "      keepframe:originalFilename=\"IMG_0042.HEIC\"\n"
    "      keepframe:exportedFilename=\"IMG_0042.jpg\"\n"
    "      keepframe:album=\"Trips\"\n"
    "      keepframe:albumPath=\"{root}/Family/Trips\"\n"
    "      keepframe:manifestPath=\"Family/Trips/IMG_0042.jpg\"\n"
    "      keepframe:mediaType=\"image\"\n"
    "      keepframe:sourceType=\"userLibrary\"\n"
    "      keepframe:playbackStyle=\"livePhoto\"\n"
    "      keepframe:pixelWidth=\"4032\"\n"
    "      keepframe:pixelHeight=\"3024\"\n"
    "      keepframe:duration=\"2.500\"\n"
    "      keepframe:isFavorite=\"true\"\n"
    "      keepframe:isHidden=\"true\"\n"
    "      keepframe:hasAdjustments=\"true\"\n"
    "      keepframe:cloud=\"local\"\n"
    "      keepframe:burstIdentifier=\"BURST-7\"\n"
    "      keepframe:representsBurst=\"true\"\n"
    "      keepframe:exportMode=\"preview\"\n"
    "      keepframe:keepframeVersion=\"0.10.0\"\n"
    "      keepframe:exportedAt=\"2024-07-01T10:00:00Z\"\n"
    "      keepframe:size=\"1234\"\n"
    "      dc:title=\"IMG_0042.jpg\"\n"
    "      xmp:MetadataDate=\"2024-07-01T10:00:00Z\"\n"
    "      keepframe:sidecarGeneratedAt=\"2024-07-01T10:00:00Z\"\n"
    "      keepframe:sidecarGenerator=\"keepframe 0.10.0\"\n"
    "      xmp:Rating=\"5\"\n"
    "      xmp:CreateDate=\"2024-06-30T18:12:01+02:00\"\n"
    "      photoshop:DateCreated=\"2024-06-30T18:12:01+02:00\"\n"
    "      xmp:ModifyDate=\"2024-07-01T08:00:00+02:00\"\n"
    "      keepframe:latitude=\"59.91386800\"\n"
    "      keepframe:longitude=\"10.75224500\"\n"
    "      keepframe:altitude=\"23.500\"\n"
    "      keepframe:horizontalAccuracy=\"4.250\"\n"
    "      exif:GPSLatitude=\"59,54.8320800N\"\n"
    "      exif:GPSLongitude=\"10,45.1347000E\"\n"
    "      exif:GPSAltitude=\"23500/1000\"\n"
    "      exif:GPSAltitudeRef=\"0\"\n"
    "      keepframe:addressName=\"Royal Palace\"\n"
    "      keepframe:addressCountry=\"Norway\"\n"
    "      keepframe:addressCountryCode=\"NO\"\n"
    "      keepframe:addressRegion=\"Oslo County\"\n"
    "      keepframe:addressCity=\"Oslo\"\n"
    "      keepframe:addressSubLocality=\"Sentrum\"\n"
    "      keepframe:addressStreet=\"Slottsplassen 1\"\n"
    "      keepframe:addressPostalCode=\"0010\"\n"
    "      keepframe:addressFormatted=\"Slottsplassen 1, 0010 Oslo, Norway\"\n"
    "      keepframe:reverseGeocoder=\"MapKit\"\n"
    "      keepframe:adjustmentFormatIdentifier=\"com.example.edit\"\n"
    "      keepframe:adjustmentFormatVersion=\"1.5\"\n"
    "      keepframe:adjustmentBaseFilename=\"FullSizeRender.jpg\" >\n"
    "\n"
    "      <dc:subject><rdf:Seq><rdf:li>Trips</rdf:li><rdf:li>Family</rdf:li></rdf:Seq></dc:subject>\n"
    "      <keepframe:mediaSubtypes><rdf:Seq><rdf:li>photoLive</rdf:li><rdf:li>photoHDR</rdf:li></rdf:Seq>"
    "</keepframe:mediaSubtypes>\n"
    "      <keepframe:burstSelectionTypes><rdf:Seq><rdf:li>autoPick</rdf:li><rdf:li>userPick</rdf:li></rdf:Seq>"
    "</keepframe:burstSelectionTypes>\n"
    "      <keepframe:areasOfInterest><rdf:Seq><rdf:li>Slottsparken</rdf:li></rdf:Seq></keepframe:areasOfInterest>\n"
    "      <keepframe:resources><rdf:Seq><rdf:li><rdf:Description keepframe:resourceType=\"photo\" "
    "keepframe:resourceFilename=\"IMG_0042.HEIC\" keepframe:resourceUTI=\"public.heic\" "
    "keepframe:resourceLocal=\"true\" keepframe:resourceSize=\"2048\" /></rdf:li><rdf:li><rdf:Description "
    "keepframe:resourceType=\"pairedVideo\" keepframe:resourceFilename=\"IMG_0042.MOV\" "
    "keepframe:resourceUTI=\"com.apple.quicktime-movie\" keepframe:resourceLocal=\"false\" "
    "keepframe:resourceSize=\"4096\" /></rdf:li></rdf:Seq></keepframe:resources>    </rdf:Description>\n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>\n";

// Unlike the XMP, the JSON keeps every placemark part separately (thoroughfare and
// subThoroughfare, subAdministrativeArea, inlandWater, ocean) and writes plain numbers, for
// example Duration 2.5 where the XMP writes "2.500".
const std::string kEveryFieldJSON =
    "{\n"
    "  \"AssetID\": \"4A2F/L0/001\",\n"
    "  \"OriginalFilename\": \"IMG_0042.HEIC\",\n"
    "  \"ExportedFilename\": \"IMG_0042.jpg\",\n"
    "  \"Album\": \"Trips\",\n"
    "  \"AlbumPath\": \"{root}/Family/Trips\",\n"
    "  \"Keywords\": [\n"
    "    \"Trips\",\n"
    "    \"Family\"\n"
    "  ],\n"
    "  \"ManifestPath\": \"Family/Trips/IMG_0042.jpg\",\n"
    "  \"MediaType\": \"image\",\n"
    "  \"MediaSubtypes\": [\n"
    "    \"photoLive\",\n"
    "    \"photoHDR\"\n"
    "  ],\n"
    "  \"SourceType\": \"userLibrary\",\n"
    "  \"PlaybackStyle\": \"livePhoto\",\n"
    "  \"PixelWidth\": 4032,\n"
    "  \"PixelHeight\": 3024,\n"
    "  \"Duration\": 2.5,\n"
    "  \"IsFavorite\": true,\n"
    "  \"IsHidden\": true,\n"
    "  \"HasAdjustments\": true,\n"
    "  \"Cloud\": \"local\",\n"
    "  \"ExportMode\": \"preview\",\n"
    "  \"KeepframeVersion\": \"0.10.0\",\n"
    "  \"ExportedAt\": \"2024-07-01T10:00:00Z\",\n"
    "  \"Size\": 1234,\n"
    "  \"CreateDate\": \"2024-06-30T18:12:01+02:00\",\n"
    "  \"ModifyDate\": \"2024-07-01T08:00:00+02:00\",\n"
    "  \"Location\": {\n"
    "    \"latitude\": 59.913868,\n"
    "    \"longitude\": 10.752245,\n"
    "    \"altitude\": 23.5,\n"
    "    \"horizontalAccuracy\": 4.25\n"
    "  },\n"
    "  \"Placemark\": {\n"
    "    \"name\": \"Royal Palace\",\n"
    "    \"country\": \"Norway\",\n"
    "    \"countryCode\": \"NO\",\n"
    "    \"administrativeArea\": \"Oslo County\",\n"
    "    \"subAdministrativeArea\": \"Oslo Municipality\",\n"
    "    \"locality\": \"Oslo\",\n"
    "    \"subLocality\": \"Sentrum\",\n"
    "    \"thoroughfare\": \"Slottsplassen\",\n"
    "    \"subThoroughfare\": \"1\",\n"
    "    \"postalCode\": \"0010\",\n"
    "    \"formattedAddress\": \"Slottsplassen 1, 0010 Oslo, Norway\",\n"
    "    \"inlandWater\": \"Frognerkilen\",\n"
    "    \"ocean\": \"North Sea\",\n"
    "    \"areasOfInterest\": [\n"
    "      \"Slottsparken\"\n"
    "    ]\n"
    "  },\n"
    "  \"BurstIdentifier\": \"BURST-7\",\n"
    "  \"RepresentsBurst\": true,\n"
    "  \"BurstSelectionTypes\": [\n"
    "    \"autoPick\",\n"
    "    \"userPick\"\n"
    "  ],\n"
    "  \"AdjustmentInfo\": {\n"
    "    \"formatIdentifier\": \"com.example.edit\",\n"
    "    \"formatVersion\": \"1.5\",\n"
    "    \"baseFilename\": \"FullSizeRender.jpg\"\n"
    "  },\n"
    "  \"Resources\": [\n"
    "    {\n"
    "      \"type\": \"photo\",\n"
    "      \"filename\": \"IMG_0042.HEIC\",\n"
    "      \"uti\": \"public.heic\",\n"
    "      \"local\": true,\n"
    "      \"size\": 2048\n"
    "    },\n"
    "    {\n"
    "      \"type\": \"pairedVideo\",\n"
    "      \"filename\": \"IMG_0042.MOV\",\n"
    "      \"uti\": \"com.apple.quicktime-movie\",\n"
    "      \"local\": false,\n"
    "      \"size\": 4096\n"
    "    }\n"
    "  ]\n"
    "}\n";

class WriteSidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is atomic and lets tests check how many lookups a write made; every lookup
    // returns the same name and formatted address.
    bridge.onGeocode = [this](double, double) -> Result<Placemark> {
      ++geocodeCalls;
      Placemark pm;
      pm.Name = "Oslo";
      pm.FormattedAddress = "Oslo, Norway";
      return pm;
    };
    asset = makeAsset("A1/L0/001", "IMG_1.HEIC");
    asset.IsFavorite = true;
    asset.CreationDate = "2024-06-30T18:12:01+02:00";
    // Coordinates give the writer something to reverse-geocode when the options ask for it.
    asset.Location = AssetLocation{59.9, 10.7, 0, 0};
  }

  // The fixture's bridge, and a clock at 2024-07-01T10:00:00Z.
  testing::FaultyFileSystem fs;
  SidecarRun runOf(const SidecarOptions& opts, bool originals, geocodeCache* cache) {
    // Every run stamps the same instant, so ExportedAt and the sidecar times are predictable; the
    // cache may be null.
    return {fs, opts, originals, &bridge, cache, [] { return int64_t{1719828000}; }};
  }

  pendingAsset pending(const std::string& albumDir, const std::string& album = "Trips") {
    // An empty albumDir puts the album directory at the root itself; otherwise it lies below the
    // root.
    return pendingAsset{asset, dir.path(), albumDir.empty() ? dir.path() : dir / albumDir, album};
  }
  // The default filename matches the asset's original name, and 2048 is the size the record must
  // report.
  ExportResult result(const std::string& filename = "IMG_1.HEIC") {
    ExportResult r;
    r.Filename = filename;
    r.Size = 2048;
    r.Cloud = "local";
    return r;
  }

  std::map<std::string, std::string> readXMP(const std::string& relative) { return inspectXMP(dir.read(relative)); }

  testing::ScratchDir dir;
  FakeBridge bridge;
  std::atomic<int> geocodeCalls{0};
  Asset asset;
};

TEST_F(WriteSidecarTest, NoneWritesNothingAndNeverAsksForAddresses) {
  // All sidecar kinds stay at their defaults while reverseGeocode is on. The write still succeeds,
  // creates no album directory and makes no lookup.
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  SidecarOptions opts;  // --sidecar none
  opts.reverseGeocode = true;
  ASSERT_TRUE(writeSidecarIfNeeded(result(), pending("Trips"), runOf(opts, false, cache.get())));
  EXPECT_FALSE(dir.exists("Trips"));
  EXPECT_EQ(geocodeCalls, 0);
}

TEST_F(WriteSidecarTest, WritesTheKindsAskedFor) {
  struct Case {
    std::string option;
    bool xmp;
    bool json;
  };
  // Each option gets its own scratch directory, so nothing holds the plain names and each kind
  // lands at IMG_1.xmp or IMG_1.json.
  for (const Case& c : {Case{"xmp", true, false}, Case{"json", false, true}, Case{"xmp, json", true, true}}) {
    SCOPED_TRACE(c.option);
    testing::ScratchDir out;
    SidecarOptions opts;
    opts.xmp = c.xmp;
    opts.json = c.json;
    pendingAsset pa{asset, out.path(), out / "Trips", "Trips"};
    ASSERT_TRUE(writeSidecarIfNeeded(result(), pa, runOf(opts, false, nullptr)));
    EXPECT_EQ(out.exists("Trips/IMG_1.xmp"), c.xmp);
    EXPECT_EQ(out.exists("Trips/IMG_1.json"), c.json);
  }
}

// An asset whose every field holds a value of its own, and an address whose
// every part does: a value written under another field's name shows.
TEST_F(WriteSidecarTest, BothSidecarsCarryEveryFieldWhereItBelongs) {
  // Every field gets a distinct value, so a value written under the wrong key cannot match the
  // golden text by chance.
  Asset a = makeAsset("4A2F/L0/001", "IMG_0042.HEIC");
  a.MediaSubtypes = {"photoLive", "photoHDR"};
  a.SourceType = "userLibrary";
  a.PlaybackStyle = "livePhoto";
  a.PixelWidth = 4032;
  a.PixelHeight = 3024;
  a.CreationDate = "2024-06-30T18:12:01+02:00";
  a.ModificationDate = "2024-07-01T08:00:00+02:00";
  a.Duration = 2.5;
  a.IsFavorite = true;
  a.IsHidden = true;
  a.HasAdjustments = true;
  a.Location = AssetLocation{59.913868, 10.752245, 23.5, 4.25};
  a.BurstIdentifier = "BURST-7";
  a.RepresentsBurst = true;
  a.BurstSelectionTypes = {"autoPick", "userPick"};
  a.AdjustmentInfo = AdjustmentInfo{"com.example.edit", "1.5", "FullSizeRender.jpg"};
  a.Resources = {{"photo", "IMG_0042.HEIC", "public.heic", true, 2048},
                 {"pairedVideo", "IMG_0042.MOV", "com.apple.quicktime-movie", false, 4096}};
  bridge.onGeocode = [](double, double) -> Result<Placemark> {
    Placemark pm;
    pm.Name = "Royal Palace";
    pm.Country = "Norway";
    pm.CountryCode = "NO";
    pm.AdministrativeArea = "Oslo County";
    pm.SubAdministrativeArea = "Oslo Municipality";
    pm.Locality = "Oslo";
    pm.SubLocality = "Sentrum";
    pm.Thoroughfare = "Slottsplassen";
    pm.SubThoroughfare = "1";
    pm.PostalCode = "0010";
    pm.FormattedAddress = "Slottsplassen 1, 0010 Oslo, Norway";
    pm.InlandWater = "Frognerkilen";
    pm.Ocean = "North Sea";
    pm.AreasOfInterest = {"Slottsparken"};
    return pm;
  };
  ExportResult exported;
  exported.Filename = "IMG_0042.jpg";
  exported.Size = 1234;
  exported.Cloud = "local";
  SidecarOptions opts;
  opts.xmp = true;
  opts.json = true;
  opts.reverseGeocode = true;
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  // The album directory Family/Trips with album Trips gives the keywords Trips and Family, and the
  // manifest path Family/Trips/IMG_0042.jpg.
  ASSERT_TRUE(writeSidecarIfNeeded(exported, pendingAsset{a, dir.path(), dir / "Family/Trips", "Trips"}, runOf(opts, false, cache.get())));

  auto withRoot = [&](std::string text) {
    // "{root}" is six characters; albumPath is absolute, so the golden text carries a placeholder
    // for the scratch directory.
    for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, dir.path());
    return text;
  };
  // The XMP writes GPS as degrees and decimal minutes: 59.913868 gives 59 and 0.913868×60 =
  // 54.83208, hence "59,54.8320800N". Likewise 10.752245 gives "10,45.1347000E", and altitude 23.5
  // becomes the rational 23500/1000. The street is thoroughfare then subThoroughfare.
  EXPECT_EQ(dir.read("Family/Trips/IMG_0042.xmp"), withRoot(kEveryFieldXMP));
  EXPECT_EQ(dir.read("Family/Trips/IMG_0042.json"), withRoot(kEveryFieldJSON));
}

TEST_F(WriteSidecarTest, FailedXMPStopsTheJSONSidecar) {
  // XMP is written first, so the first rename is the XMP sidecar's own. Its failure must surface
  // with the system text for EROFS, and the JSON sidecar is never attempted.
  fs.failNth(testing::FsCall::Rename, 1, EROFS);
  SidecarOptions opts;
  opts.xmp = true;
  opts.json = true;
  auto written = writeSidecarIfNeeded(result(), pending("Trips"), runOf(opts, false, nullptr));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("read-only file system"), std::string::npos);
  EXPECT_FALSE(dir.exists("Trips/IMG_1.json"));
}

TEST_F(WriteSidecarTest, FillsTheRecordFromAssetResultAndPlace) {
  SidecarOptions opts;
  // sidecarData builds the record without writing. originals true gives "original", false gives
  // "preview". ManifestPath is the album directory relative to the root plus the exported name.
  // The 4032 by 3024 size comes from makeAsset, since the fixture does not set it. ModifyDate
  // stays empty because the asset has none. No placemark is made because no lookup was asked for.
  xmpSidecarData d = sidecarData(result(), pending("Trips/2024"), runOf(opts, true, nullptr));
  EXPECT_EQ(d.AssetID, "A1/L0/001");
  EXPECT_EQ(d.OriginalFilename, "IMG_1.HEIC");
  EXPECT_EQ(d.ExportedFilename, "IMG_1.HEIC");
  EXPECT_EQ(d.Album, "Trips");
  EXPECT_EQ(d.AlbumPath, dir / "Trips/2024");
  EXPECT_EQ(d.ManifestPath, "Trips/2024/IMG_1.HEIC");
  EXPECT_EQ(d.Keywords, (std::vector<std::string>{"Trips", "2024"}));
  EXPECT_EQ(d.PixelWidth, 4032);
  EXPECT_EQ(d.PixelHeight, 3024);
  EXPECT_EQ(d.Size, 2048);
  EXPECT_EQ(d.Cloud, "local");
  EXPECT_EQ(d.ExportMode, "original");
  EXPECT_EQ(d.KeepframeVersion, "0.10.0");
  EXPECT_EQ(d.ExportedAt, "2024-07-01T10:00:00Z");
  EXPECT_EQ(d.CreateDate, "2024-06-30T18:12:01+02:00");
  EXPECT_EQ(d.ModifyDate, "");
  EXPECT_TRUE(d.IsFavorite);
  EXPECT_TRUE(d.Location.has_value());
  EXPECT_FALSE(d.Placemark.has_value());
  EXPECT_EQ(sidecarData(result(), pending("Trips"), runOf(opts, false, nullptr)).ExportMode, "preview");
}

struct ShapeCase {
  std::string name;
  // Keywords are the album name followed by the album directory's path elements, each once. With
  // Trips/2024 and album Trips that gives Trips, 2024.
  std::string albumDir;  // below the root; "" = the root itself
  std::string album;
  SidecarOptions opts;
  std::vector<std::string> keywords;
  bool favorite;
};

class SidecarShapeTest : public WriteSidecarTest, public ::testing::WithParamInterface<ShapeCase> {};

// Keywords follow the keywords option; IsFavorite carries the asset's favorite flag only while
// rateFavorites is on.
TEST_P(SidecarShapeTest, KeywordsAndRatingFollowTheOptions) {
  const ShapeCase& c = GetParam();
  xmpSidecarData d = sidecarData(result(), pending(c.albumDir, c.album), runOf(c.opts, false, nullptr));
  EXPECT_EQ(d.Keywords, c.keywords);
  EXPECT_EQ(d.IsFavorite, c.favorite);
}

SidecarOptions withKeywords(XmpKeywords keywords, bool rateFavorites = true) {
  SidecarOptions opts;
  opts.xmp = true;
  opts.keywords = keywords;
  opts.rateFavorites = rateFavorites;
  return opts;
}

// The defaults case shows that SidecarOptions{} already means album-path keywords and rated
// favorites. At the root itself only the album name remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, SidecarShapeTest,
    ::testing::Values(ShapeCase{"AlbumPath", "Family/Trips", "Trips", withKeywords(XmpKeywords::albumPath),
                                {"Trips", "Family"}, true},
                      ShapeCase{"DefaultsAreAlbumPathAndFavorite", "Family/Trips", "Trips", SidecarOptions{},
                                {"Trips", "Family"}, true},
                      ShapeCase{"RootItself", "", "Trips", withKeywords(XmpKeywords::albumPath), {"Trips"}, true},
                      ShapeCase{"AlbumOnly", "Family/Trips", "Trips", withKeywords(XmpKeywords::album), {"Trips"},
                                true},
                      ShapeCase{"NoKeywords", "Family/Trips", "Trips", withKeywords(XmpKeywords::none), {}, true},
                      ShapeCase{"RatingNone", "Trips", "Trips", withKeywords(XmpKeywords::albumPath, false),
                                {"Trips"}, false}),
    [](const auto& info) { return info.param.name; });

// The manifest records the same path: an album directory whose name begins
// with two dots is inside the backup.
TEST_F(WriteSidecarTest, ManifestPathKeepsAnAlbumDirectoryStartingWithTwoDots) {
  // "..dots" is a directory name, not a parent reference, so it stays in both the manifest path
  // and the keywords.
  xmpSidecarData d = sidecarData(result(), pending("..dots"), runOf(SidecarOptions{}, false, nullptr));
  EXPECT_EQ(d.ManifestPath, "..dots/IMG_1.HEIC");
  EXPECT_EQ(d.Keywords, (std::vector<std::string>{"Trips", "..dots"}));
}

TEST_F(WriteSidecarTest, FileOutsideTheRootIsRecordedByName) {
  testing::ScratchDir elsewhere;
  // The album directory lies in another scratch directory outside the root, so no relative path
  // exists. The manifest path falls back to the bare filename, and the keywords to the album name.
  pendingAsset pa{asset, dir.path(), elsewhere / "x", "Trips"};
  xmpSidecarData d = sidecarData(result(), pa, runOf(SidecarOptions{}, false, nullptr));
  EXPECT_EQ(d.ManifestPath, "IMG_1.HEIC");
  EXPECT_EQ(d.Keywords, std::vector<std::string>{"Trips"});
}

struct PrivacyCase {
  XmpPrivacy privacy;
  bool geocode;
  bool location;
  bool placemark;
  int geocodeCalls;
};

class SidecarPrivacyTest : public WriteSidecarTest, public ::testing::WithParamInterface<PrivacyCase> {};

// keep with lookup gives location, address and one call. keep without lookup gives only the
// location. stripAddress skips the lookup even when asked. stripLocation drops both. The cache
// file exists only after a real lookup.
TEST_P(SidecarPrivacyTest, LocationAndAddressFollowThePrivacyMode) {
  const PrivacyCase& c = GetParam();
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  SidecarOptions opts;
  opts.xmp = true;
  opts.privacy = c.privacy;
  opts.reverseGeocode = c.geocode;
  ASSERT_TRUE(writeSidecarIfNeeded(result(), pending("Trips"), runOf(opts, false, cache.get())));
  auto attrs = readXMP("Trips/IMG_1.xmp");
  EXPECT_EQ(attrs.contains("latitude"), c.location);
  EXPECT_EQ(attrs.contains("addressName"), c.placemark);
  if (c.placemark) {
    EXPECT_EQ(attrs["addressFormatted"], "Oslo, Norway");
  }
  EXPECT_EQ(geocodeCalls, c.geocodeCalls);
  EXPECT_EQ(dir.exists(".keepframe/geocode-cache.jsonl"), c.geocodeCalls > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidecarPrivacyTest,
                         ::testing::Values(PrivacyCase{XmpPrivacy::keep, true, true, true, 1},
                                           PrivacyCase{XmpPrivacy::keep, false, true, false, 0},
                                           PrivacyCase{XmpPrivacy::stripAddress, true, true, false, 0},
                                           PrivacyCase{XmpPrivacy::stripLocation, true, false, false, 0}),
                         [](const auto& info) {
                           // The index is added because several cases share "lookup".
                           return testing::caseName(info.index, info.param.geocode ? "lookup" : "noLookup");
                         });

TEST_F(WriteSidecarTest, FailedAddressLookupStillWritesTheSidecar) {
  // A failed lookup does not fail the write: the sidecar keeps its coordinates and leaves out
  // every address field.
  bridge.onGeocode = [](double, double) -> Result<Placemark> { return Error{"reverse geocode failed"}; };
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  SidecarOptions opts;
  opts.xmp = true;
  opts.reverseGeocode = true;
  ASSERT_TRUE(writeSidecarIfNeeded(result(), pending("Trips"), runOf(opts, false, cache.get())));
  auto attrs = readXMP("Trips/IMG_1.xmp");
  EXPECT_TRUE(attrs.contains("latitude"));
  EXPECT_FALSE(attrs.contains("addressName"));
}

TEST(JSONSidecar, IsTheRecordIndentedWithEveryKey) {
  xmpSidecarData d;
  d.AssetID = "A1";
  d.ExportedFilename = "IMG_1.jpg";
  d.Album = "Tom & Jerry";
  d.MediaSubtypes = {};
  d.BurstSelectionTypes = {"autoPick"};
  d.Duration = 1.5;
  d.IsFavorite = true;
  d.Size = 10;
  d.Location = AssetLocation{59.5, 10.25, 0, 3};
  d.Resources = {{"photo", "IMG_1.HEIC", "public.heic", true, 0}};
  EXPECT_EQ(renderJSONSidecar(d),
            "{\n"
            "  \"AssetID\": \"A1\",\n"
            "  \"OriginalFilename\": \"\",\n"
            "  \"ExportedFilename\": \"IMG_1.jpg\",\n"
            "  \"Album\": \"Tom \\u0026 Jerry\",\n"
            "  \"AlbumPath\": \"\",\n"
            "  \"Keywords\": null,\n"
            "  \"ManifestPath\": \"\",\n"
            "  \"MediaType\": \"\",\n"
            "  \"MediaSubtypes\": [],\n"
            "  \"SourceType\": \"\",\n"
            "  \"PlaybackStyle\": \"\",\n"
            "  \"PixelWidth\": 0,\n"
            "  \"PixelHeight\": 0,\n"
            "  \"Duration\": 1.5,\n"
            "  \"IsFavorite\": true,\n"
            "  \"IsHidden\": false,\n"
            "  \"HasAdjustments\": false,\n"
            "  \"Cloud\": \"\",\n"
            "  \"ExportMode\": \"\",\n"
            "  \"KeepframeVersion\": \"\",\n"
            "  \"ExportedAt\": \"\",\n"
            "  \"Size\": 10,\n"
            "  \"CreateDate\": \"\",\n"
            "  \"ModifyDate\": \"\",\n"
            "  \"Location\": {\n"
            "    \"latitude\": 59.5,\n"
            "    \"longitude\": 10.25,\n"
            "    \"horizontalAccuracy\": 3\n"
            "  },\n"
            "  \"Placemark\": null,\n"
            "  \"BurstIdentifier\": \"\",\n"
            "  \"RepresentsBurst\": false,\n"
            "  \"BurstSelectionTypes\": [\n"
            "    \"autoPick\"\n"
            "  ],\n"
            "  \"AdjustmentInfo\": null,\n"
            "  \"Resources\": [\n"
            "    {\n"
            "      \"type\": \"photo\",\n"
            "      \"filename\": \"IMG_1.HEIC\",\n"
            "      \"uti\": \"public.heic\",\n"
            "      \"local\": true\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

}  // namespace
}  // namespace keepframe
