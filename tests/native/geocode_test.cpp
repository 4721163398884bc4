/*
 * Tests photos_reverse_geocode_json against the fake library: geocoding that is unavailable, how
 * the first map item becomes a placemark object, which error message is reported, and timeouts
 * with cancellation. Each test installs a ScopedFakeLibrary, sets its geocode answer and delivery,
 * then compares the returned document.
 */
#include <gtest/gtest.h>

#include "native/bounded_wait.h"
#include "native/bridge_state.h"
#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"

namespace keepframe::testing {
namespace {

using platform::GeocodeResult;
using platform::MapAddress;
using platform::MapItem;
using platform::PlatformError;

// Only the full and short address are set; every other field stays empty.
MapAddress address(std::optional<std::string> full, std::optional<std::string> brief) {
  MapAddress a;
  a.fullAddress = std::move(full);
  a.shortAddress = std::move(brief);
  return a;
}

// Every test queries the same coordinates; the answer comes from the fake's geocodeAnswer.
std::string geocode() { return takeDocument(photos_reverse_geocode_json(48.8584, 2.2945)); }

TEST(GeocodeTest, UnavailableSystemAnswersAtOnce) {
  ScopedFakeLibrary fake;
  fake->geocodingAvailable = false;
  EXPECT_EQ(geocode(), R"({"error":"reverse geocoding requires macOS 26 or newer"})");
}

TEST(GeocodeTest, PlacemarkFromTheFirstMapItem) {
  MapAddress parts = address("Oslo, Norway", std::nullopt);
  parts.locality = "Oslo";
  parts.administrativeArea = "Oslo County";
  parts.country = "Norway";
  parts.countryCode = "NO";
  struct Case {
    std::vector<MapItem> items;
    const char* expected;
  };
  // Only the first item is used; fullAddress maps to "formattedAddress" and shortAddress to
  // "thoroughfare"; a missing field is left out, so an empty item gives an empty placemark.
  const Case cases[] = {
      {{MapItem{"Eiffel Tower", address("5 Av. Anatole France, Paris", "Paris")}, MapItem{"Second", {}}},
       R"({"placemark":{"name":"Eiffel Tower","formattedAddress":"5 Av. Anatole France, Paris","thoroughfare":"Paris"}})"},
      {{MapItem{"Eiffel Tower", std::nullopt}}, R"({"placemark":{"name":"Eiffel Tower"}})"},
      {{MapItem{std::nullopt, address(std::nullopt, "Paris")}}, R"({"placemark":{"thoroughfare":"Paris"}})"},
      {{MapItem{}}, R"({"placemark":{}})"},
      {{MapItem{"Oslo", parts}},
       R"({"placemark":{"name":"Oslo","formattedAddress":"Oslo, Norway","locality":"Oslo",)"
       R"("administrativeArea":"Oslo County","country":"Norway","countryCode":"NO"}})"},
  };
  for (const Case& c : cases) {
    ScopedFakeLibrary fake;
    fake->geocodeAnswer = GeocodeResult{c.items, std::nullopt};
    EXPECT_DOCUMENT(geocode(), c.expected);
  }
}

TEST(GeocodeTest, ErrorsAndEmptyAnswers) {
  // A non-empty platform message is reported even when items came back; with no items and no
  // message, the text is "reverse geocode failed".
  const std::pair<GeocodeResult, const char*> cases[] = {
      {GeocodeResult{{}, std::nullopt}, "reverse geocode failed"},
      {GeocodeResult{{}, PlatformError{"MKErrorDomain", 4, "placemark not found"}}, "placemark not found"},
      {GeocodeResult{{MapItem{"x", {}}}, PlatformError{"MKErrorDomain", 4, "throttled"}}, "throttled"},
      {GeocodeResult{{}, PlatformError{"MKErrorDomain", 4, ""}}, "reverse geocode failed"},
  };
  for (const auto& [answer, message] : cases) {
    ScopedFakeLibrary fake;
    fake->geocodeAnswer = answer;
    EXPECT_EQ(geocode(), std::string(R"({"error":")") + message + "\"}");
  }
}

TEST(GeocodeTest, TimedOutRequestIsCancelledAndItsLateAnswerHarmless) {
  ScopedFakeLibrary fake;
  native::waitTimeouts.reverseGeocode = kHeldAnswerWait;
  fake->geocodeAnswer = GeocodeResult{{MapItem{"late", {}}}, std::nullopt};
  // The answer is held back, so the wait times out first and the request is cancelled once.
  fake->geocodeDelivery = Delivery::held();
  EXPECT_EQ(geocode(), R"({"error":"timeout waiting for reverse geocode"})");
  EXPECT_EQ(fake->geocodeCancels(), 1);
  fake->releaseHeld();
  fake->waitForHandlers();
  // The late place is not the answer of the next request, which times out
  // in its turn.
  EXPECT_EQ(geocode(), R"({"error":"timeout waiting for reverse geocode"})");
  EXPECT_EQ(fake->geocodeCancels(), 2);
  // An answer in time is its own.
  fake->geocodeAnswer = GeocodeResult{{MapItem{"Eiffel Tower", {}}}, std::nullopt};
  fake->geocodeDelivery = Delivery::now();
  EXPECT_EQ(geocode(), R"({"placemark":{"name":"Eiffel Tower"}})");
}

TEST(GeocodeCancelTest, CancelledRunAnswersEveryCallWithTheTimeOut) {
  ScopedFakeLibrary fake;
  fake->geocodeAnswer = GeocodeResult{{MapItem{"x", {}}}, std::nullopt};
  // While the cancellation is in scope, each call times out and cancels its own request, even
  // though an answer is set.
  native::ScopedCancellation cancelled;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(geocode(), R"({"error":"timeout waiting for reverse geocode"})");
  EXPECT_EQ(fake->geocodeCancels(), 2) << "requests not cancelled";
}

}  // namespace
}  // namespace keepframe::testing
