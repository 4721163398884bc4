// Reverse geocoding over the city database: a point names the city it lies
// in, a large city winning over a suburb or town whose centre is nearer,
// and a point at sea names nothing.

#include <gtest/gtest.h>

#include <string>

#include "platform/folder/geocoding/geocoder.h"

namespace keepframe::platform::folder::testing {
namespace {

TEST(Geocoder, WellKnownPlacesNameTheirCityRegionAndCountry) {
  // Each case pairs a named point with the city, region, country and country code the geocoder
  // must report for it.
  struct Case {
    const char* what;
    double latitude, longitude;
    const char* city;  // empty: nothing within reach
    const char* region;
    const char* country;
    const char* countryCode;
  };
  // The Paris, Sydney and Berlin entries test that a large city wins over nearer suburb centres.
  // The Versailles, Potsdam and Santa Monica entries test that a separate town beside a large city
  // still names itself. The last entry lies far from any city.
  const Case cases[] = {
      {"Notre-Dame, central Paris", 48.8530, 2.3499, "Paris", "Île-de-France Region", "France", "FR"},
      // Nearer to the centres of Issy-les-Moulineaux and Boulogne than Paris's.
      {"Eiffel Tower, western Paris", 48.8584, 2.2945, "Paris", "Île-de-France Region", "France", "FR"},
      {"Palace of Versailles, a town beside Paris", 48.8049, 2.1204, "Versailles", "Île-de-France Region", "France",
       "FR"},
      {"Big Ben", 51.5007, -0.1246, "London", "England", "United Kingdom", "GB"},
      {"Times Square", 40.7580, -73.9855, "New York", "New York", "United States of America", "US"},
      {"Central Park", 40.7812, -73.9665, "New York", "New York", "United States of America", "US"},
      {"Shibuya", 35.6580, 139.7016, "Tokyo", "Tokyo", "Japan", "JP"},
      {"Sydney Opera House", -33.8568, 151.2153, "Sydney", "New South Wales", "Australia", "AU"},
      {"Bondi Beach, a coast", -33.8915, 151.2767, "Sydney", "New South Wales", "Australia", "AU"},
      {"Copacabana beach", -22.9711, -43.1822, "Rio de Janeiro", "Rio de Janeiro", "Brazil", "BR"},
      {"Brandenburg Gate", 52.5163, 13.3777, "Berlin", "Berlin", "Germany", "DE"},
      {"Potsdam, beside Berlin", 52.3906, 13.0645, "Potsdam", "Brandenburg", "Germany", "DE"},
      {"Santa Monica Pier, beside Los Angeles", 34.0094, -118.4973, "Santa Monica", "California",
       "United States of America", "US"},
      {"Table Mountain", -33.9628, 18.4098, "Cape Town", "Western Cape", "South Africa", "ZA"},
      {"Colosseum", 41.8902, 12.4922, "Rome", "Lazio", "Italy", "IT"},
      {"Marienplatz", 48.1374, 11.5755, "Munich", "Bavaria", "Germany", "DE"},
      {"Hallgrimskirkja", 64.1466, -21.9426, "Reykjavik", "Capital Region", "Iceland", "IS"},
      {"On Lake Geneva off Lausanne", 46.45, 6.55, "Lausanne", "Canton of Vaud", "Switzerland", "CH"},
      {"Mid-Atlantic, at sea", 30.0, -40.0, "", "", "", ""},
  };
  // SCOPED_TRACE tags any failure with the case's description, so a failing place can be found
  // without a case index.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case passes the same third argument, 50. The at-sea point must therefore fall outside
    // that reach from every city in the database.
    const auto city = nearestCity(c.latitude, c.longitude, 50);
    // Whether a city was found must match whether the expected city string is non-empty. This is
    // an ASSERT, so a mismatch stops the whole test at this case. The field checks below are
    // EXPECTs and let later cases run.
    ASSERT_EQ(city.has_value(), *c.city != '\0');
    // For the at-sea case nothing was found, and there are no fields to compare.
    if (!city) continue;
    EXPECT_EQ(city->name, c.city);
    EXPECT_EQ(city->region, c.region);
    EXPECT_EQ(city->country, c.country);
    EXPECT_EQ(city->countryCode, c.countryCode);
  }
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
