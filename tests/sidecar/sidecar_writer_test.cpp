#include "sidecar/sidecar_writer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/fs.h"
#include "sidecar/geocode_cache.h"
#include "sidecar/inspect.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/sidecar_paths.h"
#include "sidecar/xmp.h"
#include "support/fakes/fake_bridge.h"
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

TEST_P(SidecarPathTest, ReplacesTheExtensionOfTheLastElement) {
  EXPECT_EQ(sidecarPath(GetParam().file), GetParam().xmp);
  EXPECT_EQ(jsonSidecarPath(GetParam().file), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidecarPathTest,
                         ::testing::Values(PathCase{"IMG_0001.JPG", "IMG_0001.xmp", "IMG_0001.json"},
                                           PathCase{"out/Trips/IMG_1.tar.gz", "out/Trips/IMG_1.tar.xmp",
                                                    "out/Trips/IMG_1.tar.json"},
                                           PathCase{"clip", "clip.xmp", "clip.json"},
                                           PathCase{"a.b/c", "a.b/c.xmp", "a.b/c.json"},
                                           PathCase{"dir/.photo", "dir/.xmp", "dir/.json"}));

struct EnabledCase {
  std::string option;
  bool xmp;
  bool json;
};

class SidecarEnabledTest : public ::testing::TestWithParam<EnabledCase> {};

TEST_P(SidecarEnabledTest, MatchesTrimmedListItems) {
  EXPECT_EQ(sidecarEnabled(GetParam().option, "xmp"), GetParam().xmp);
  EXPECT_EQ(sidecarEnabled(GetParam().option, "json"), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidecarEnabledTest,
                         ::testing::Values(EnabledCase{"none", false, false}, EnabledCase{"", false, false},
                                           EnabledCase{"xmp", true, false}, EnabledCase{"json", false, true},
                                           EnabledCase{"xmp, json", true, true}, EnabledCase{" json ,xmp", true, true},
                                           EnabledCase{"XMP", false, false}, EnabledCase{"xmpjson", false, false}));

class WriteSidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sidecarClock = [] { return int64_t{1719828000}; };  // 2024-07-01T10:00:00Z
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
    asset.Location = AssetLocation{59.9, 10.7, 0, 0};
  }
  void TearDown() override {
    sidecarClock = [] { return int64_t{0}; };
    fs::resetFuncs();
  }

  sidecarAsset pending(const std::string& albumDir, const std::string& album = "Trips") {
    return sidecarAsset{asset, dir.path(), albumDir.empty() ? dir.path() : dir / albumDir, album};
  }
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
  auto cache = newGeocodeCache(dir.path());
  for (const char* option : {"none", ""}) {
    sidecarOptions opts;
    opts.sidecar = option;
    opts.reverseGeocode = true;
    ASSERT_TRUE(writeSidecarIfNeeded(result(), false, cache.get(), bridge, pending("Trips"), opts));
  }
  EXPECT_FALSE(dir.exists("Trips"));
  EXPECT_EQ(geocodeCalls, 0);
}

TEST_F(WriteSidecarTest, WritesTheKindsAskedFor) {
  struct Case {
    std::string option;
    bool xmp;
    bool json;
  };
  for (const Case& c : {Case{"xmp", true, false}, Case{"json", false, true}, Case{"xmp, json", true, true}}) {
    SCOPED_TRACE(c.option);
    testing::ScratchDir out;
    sidecarOptions opts;
    opts.sidecar = c.option;
    sidecarAsset pa{asset, out.path(), out / "Trips", "Trips"};
    ASSERT_TRUE(writeSidecarIfNeeded(result(), false, nullptr, bridge, pa, opts));
    EXPECT_EQ(out.exists("Trips/IMG_1.xmp"), c.xmp);
    EXPECT_EQ(out.exists("Trips/IMG_1.json"), c.json);
  }
}

TEST_F(WriteSidecarTest, BothSidecarsCarryTheSameRecord) {
  sidecarOptions opts;
  opts.sidecar = "xmp,json";
  sidecarAsset pa = pending("Trips/2024");
  ASSERT_TRUE(writeSidecarIfNeeded(result(), true, nullptr, bridge, pa, opts));
  xmpSidecarData expected = sidecarData(result(), true, nullptr, bridge, pa, opts);
  EXPECT_EQ(dir.read("Trips/2024/IMG_1.xmp"), renderXMP(expected));
  EXPECT_EQ(dir.read("Trips/2024/IMG_1.json"), renderJSONSidecar(expected));
}

TEST_F(WriteSidecarTest, FailedXMPStopsTheJSONSidecar) {
  fs::renameFunc = [](const std::string& from, const std::string&) -> Result<void> {
    return Error{"rename " + from + ": read-only file system"};
  };
  sidecarOptions opts;
  opts.sidecar = "xmp,json";
  auto written = writeSidecarIfNeeded(result(), false, nullptr, bridge, pending("Trips"), opts);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("read-only file system"), std::string::npos);
  EXPECT_FALSE(dir.exists("Trips/IMG_1.json"));
}

TEST_F(WriteSidecarTest, FillsTheRecordFromAssetResultAndPlace) {
  sidecarOptions opts;
  xmpSidecarData d = sidecarData(result(), true, nullptr, bridge, pending("Trips/2024"), opts);
  EXPECT_EQ(d.AssetID, "A1/L0/001");
  EXPECT_EQ(d.OriginalFilename, "IMG_1.HEIC");
  EXPECT_EQ(d.ExportedFilename, "IMG_1.HEIC");
  EXPECT_EQ(d.Album, "Trips");
  EXPECT_EQ(d.AlbumPath, dir / "Trips/2024");
  EXPECT_EQ(d.ManifestPath, "Trips/2024/IMG_1.HEIC");
  EXPECT_EQ(d.Keywords, (std::vector<std::string>{"Trips", "2024"}));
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
  EXPECT_EQ(sidecarData(result(), false, nullptr, bridge, pending("Trips"), opts).ExportMode, "preview");
}

struct ShapeCase {
  std::string name;
  std::string albumDir;  // below the root; "" = the root itself
  std::string album;
  sidecarOptions opts;
  std::vector<std::string> keywords;
  bool favorite;
};

class SidecarShapeTest : public WriteSidecarTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SidecarShapeTest, KeywordsAndRatingFollowTheOptions) {
  const ShapeCase& c = GetParam();
  xmpSidecarData d = sidecarData(result(), false, nullptr, bridge, pending(c.albumDir, c.album), c.opts);
  EXPECT_EQ(d.Keywords, c.keywords);
  EXPECT_EQ(d.IsFavorite, c.favorite);
}

sidecarOptions withKeywords(const std::string& keywords, const std::string& rating = "favorite") {
  sidecarOptions opts;
  opts.sidecar = "xmp";
  opts.xmpKeywords = keywords;
  opts.xmpRating = rating;
  return opts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SidecarShapeTest,
    ::testing::Values(ShapeCase{"AlbumPath", "Family/Trips", "Trips", withKeywords("album-path"),
                                {"Trips", "Family"}, true},
                      ShapeCase{"EmptyMeansAlbumPath", "Family/Trips", "Trips", withKeywords(""),
                                {"Trips", "Family"}, true},
                      ShapeCase{"RootItself", "", "Trips", withKeywords("album-path"), {"Trips"}, true},
                      ShapeCase{"AlbumOnly", "Family/Trips", "Trips", withKeywords("album"), {"Trips"}, true},
                      ShapeCase{"NoKeywords", "Family/Trips", "Trips", withKeywords("none"), {}, true},
                      ShapeCase{"RatingNone", "Trips", "Trips", withKeywords("album-path", "none"), {"Trips"}, false},
                      ShapeCase{"EmptyRatingIsFavorite", "Trips", "Trips", withKeywords("album-path", ""), {"Trips"},
                                true}),
    [](const auto& info) { return info.param.name; });

TEST_F(WriteSidecarTest, FileOutsideTheRootIsRecordedByName) {
  testing::ScratchDir elsewhere;
  sidecarAsset pa{asset, dir.path(), elsewhere / "x", "Trips"};
  xmpSidecarData d = sidecarData(result(), false, nullptr, bridge, pa, sidecarOptions{});
  EXPECT_EQ(d.ManifestPath, "IMG_1.HEIC");
  EXPECT_EQ(d.Keywords, std::vector<std::string>{"Trips"});
}

struct PrivacyCase {
  std::string privacy;
  bool geocode;
  bool location;
  bool placemark;
  int geocodeCalls;
};

class SidecarPrivacyTest : public WriteSidecarTest, public ::testing::WithParamInterface<PrivacyCase> {};

TEST_P(SidecarPrivacyTest, LocationAndAddressFollowThePrivacyMode) {
  const PrivacyCase& c = GetParam();
  auto cache = newGeocodeCache(dir.path());
  sidecarOptions opts;
  opts.sidecar = "xmp";
  opts.xmpPrivacy = c.privacy;
  opts.reverseGeocode = c.geocode;
  ASSERT_TRUE(writeSidecarIfNeeded(result(), false, cache.get(), bridge, pending("Trips"), opts));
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
                         ::testing::Values(PrivacyCase{"keep", true, true, true, 1},
                                           PrivacyCase{"", true, true, true, 1},
                                           PrivacyCase{"keep", false, true, false, 0},
                                           PrivacyCase{"strip-address", true, true, false, 0},
                                           PrivacyCase{"strip-location", true, false, false, 0}));

TEST_F(WriteSidecarTest, FailedAddressLookupStillWritesTheSidecar) {
  bridge.onGeocode = [](double, double) -> Result<Placemark> { return Error{"reverse geocode failed"}; };
  auto cache = newGeocodeCache(dir.path());
  sidecarOptions opts;
  opts.sidecar = "xmp";
  opts.reverseGeocode = true;
  ASSERT_TRUE(writeSidecarIfNeeded(result(), false, cache.get(), bridge, pending("Trips"), opts));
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
