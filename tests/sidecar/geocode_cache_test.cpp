/*
 * Checks the reverse-geocode cache. A lookup is keyed by the position rounded to five decimals and
 * answered from memory, from a JSON-lines file under the directory, or else by the bridge. The
 * bridge's successful answers are appended to that file, one line each. The fixture's fake bridge
 * counts its calls and can be made to fail, so each test shows which lookups reached it. On load,
 * unusable lines are skipped and a later line for a key replaces an earlier one.
 */
#include "sidecar/geocode_cache.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::ScratchDir;

// Fields not passed stay empty, matching what a partly filled answer or file line produces.
Placemark place(std::string name, std::string country = "", std::string code = "", std::string locality = "") {
  Placemark p;
  p.Name = std::move(name);
  p.Country = std::move(country);
  p.CountryCode = std::move(code);
  p.Locality = std::move(locality);
  return p;
}

class GeocodeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The coordinates are ignored, so every position gets the same answer. The count rises before
    // the failure check, so failed calls are counted too.
    bridge.onGeocode = [this](double, double) -> Result<Placemark> {
      ++bridgeCalls;
      if (failBridge) return Error{"reverse geocode failed"};
      return answer;
    };
  }

  std::string cacheFile() const { return dir.read(".keepframe/geocode-cache.jsonl"); }

  ScratchDir dir;
  FakeBridge bridge;
  Placemark answer = place("Rådhusplassen", "Norway", "NO", "Oslo");
  int bridgeCalls = 0;
  bool failBridge = false;
};

// Each coordinate is rounded to the nearest fifth decimal. -0.000001 keeps its minus sign, and
// 179.999999 rounds up to 180.00000.
TEST(GeocodeKey, FormatsFiveDecimals) {
  const std::tuple<double, double, const char*> cases[] = {
      {59.913868, 10.752245, "59.91387,10.75225"},
      {-33.8688, 151.2093, "-33.86880,151.20930"},
      {0, 0, "0.00000,0.00000"},
      {-0.000001, 179.999999, "-0.00000,180.00000"},
  };
  for (const auto& [lat, lon, want] : cases) EXPECT_EQ(geocodeKey(lat, lon), want);
}

TEST_F(GeocodeCacheTest, AsksOnceAndAppendsOneLinePerPosition) {
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  EXPECT_EQ(cache->lookup(bridge, 59.913868, 10.752245), answer);
  // 59.913871 and 10.752249 round to the same key as the first lookup, so the bridge is not asked
  // again.
  EXPECT_EQ(cache->lookup(bridge, 59.913871, 10.752249), answer);  // same rounded position
  EXPECT_EQ(bridgeCalls, 1);
  EXPECT_EQ(cacheFile(),
            "{\"key\":\"59.91387,10.75225\",\"placemark\":{\"name\":\"Rådhusplassen\",\"country\":\"Norway\","
            "\"countryCode\":\"NO\",\"locality\":\"Oslo\"}}\n");

  // A later run reads the file and does not ask again.
  auto again = newGeocodeCache(testing::realFs(), dir.path());
  // A new cache reads the file when it is created, so this lookup is served by the line written
  // above.
  EXPECT_EQ(again->lookup(bridge, 59.91387, 10.75225), answer);
  EXPECT_EQ(bridgeCalls, 1);
}

TEST_F(GeocodeCacheTest, BridgeFailuresAreNotCached) {
  failBridge = true;
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  // A bridge error gives nullopt, and no file is created, so the next lookup asks again.
  EXPECT_EQ(cache->lookup(bridge, 1, 2), std::nullopt);
  EXPECT_FALSE(dir.exists(".keepframe/geocode-cache.jsonl"));
  failBridge = false;
  EXPECT_EQ(cache->lookup(bridge, 1, 2), answer);
  EXPECT_EQ(bridgeCalls, 2);
}

// An empty answer is cached as {}, and the second lookup is served from it, not from the bridge.
TEST_F(GeocodeCacheTest, EmptyPlacemarksAreCachedAsEmptyObjects) {
  answer = {};
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  EXPECT_EQ(cache->lookup(bridge, 1, 2), Placemark{});
  EXPECT_EQ(cache->lookup(bridge, 1, 2), Placemark{});
  EXPECT_EQ(bridgeCalls, 1);
  EXPECT_EQ(cacheFile(), "{\"key\":\"1.00000,2.00000\",\"placemark\":{}}\n");
}

// The lines skipped here are blank or whitespace-only lines, cut-off JSON, a missing or empty key,
// a non-string field and a top-level array. Surrounding spaces and a CRLF ending are accepted. The
// failing bridge shows that only key 1,2 was loaded.
TEST_F(GeocodeCacheTest, LoadsTheUsableLinesLaterOnesWinning) {
  dir.write(".keepframe/geocode-cache.jsonl",
            "\n"
            "{\"key\":\"1.00000,2.00000\",\"placemark\":{\"name\":\"old\"}}\n"
            "   \n"
            "{\"key\":\"3.00000,4.00000\",\"placemark\":{\"name\":\n"
            "{\"placemark\":{\"name\":\"no key\"}}\n"
            "{\"key\":\"\",\"placemark\":{\"name\":\"empty key\"}}\n"
            "{\"key\":\"5.00000,6.00000\",\"placemark\":{\"name\":7}}\n"
            "  {\"key\":\"1.00000,2.00000\",\"placemark\":{\"name\":\"new \\u003c\\u0026\"}}  \r\n"
            "[1,2]\n");
  failBridge = true;
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  EXPECT_EQ(cache->lookup(bridge, 1, 2), place("new <&"));
  EXPECT_EQ(bridgeCalls, 0);
  EXPECT_EQ(cache->lookup(bridge, 3, 4), std::nullopt);
  EXPECT_EQ(cache->lookup(bridge, 5, 6), std::nullopt);
  EXPECT_EQ(bridgeCalls, 2);
}

TEST_F(GeocodeCacheTest, EscapesHtmlCharactersInTheFile) {
  answer = place("<Café & Bar>");
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  cache->lookup(bridge, 1, 2);
  EXPECT_EQ(cacheFile(), "{\"key\":\"1.00000,2.00000\",\"placemark\":{\"name\":\"\\u003cCafé \\u0026 Bar\\u003e\"}}\n");
}

// Opening the file for writing fails with EACCES. The answer is still returned, and the second
// lookup is served from memory.
TEST_F(GeocodeCacheTest, AFailedAppendKeepsTheAnswerInMemory) {
  testing::FaultyFileSystem denied;
  denied.failPath(testing::FsCall::OpenWrite, "geocode-cache.jsonl", EACCES);
  auto cache = newGeocodeCache(denied, dir.path());
  EXPECT_EQ(cache->lookup(bridge, 1, 2), answer);
  EXPECT_EQ(cache->lookup(bridge, 1, 2), answer);
  EXPECT_EQ(bridgeCalls, 1);
  EXPECT_FALSE(dir.exists(".keepframe/geocode-cache.jsonl"));
}

// The existing line is kept, and the new one follows it.
TEST_F(GeocodeCacheTest, AppendsToAnExistingFile) {
  dir.write(".keepframe/geocode-cache.jsonl", "{\"key\":\"9.00000,9.00000\",\"placemark\":{}}\n");
  auto cache = newGeocodeCache(testing::realFs(), dir.path());
  cache->lookup(bridge, 1, 2);
  EXPECT_EQ(cacheFile(),
            "{\"key\":\"9.00000,9.00000\",\"placemark\":{}}\n"
            "{\"key\":\"1.00000,2.00000\",\"placemark\":{\"name\":\"Rådhusplassen\",\"country\":\"Norway\","
            "\"countryCode\":\"NO\",\"locality\":\"Oslo\"}}\n");
}

}  // namespace
}  // namespace keepframe
