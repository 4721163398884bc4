#pragma once

#include <optional>
#include <string>

// Offline reverse geocoding against the geonames city database (about
// 24,000 places): the city a point lies in, within a radius.
namespace keepframe::platform::folder {

struct City {
  std::string name;
  std::string region;  // state or province; may be empty
  std::string country;
  std::string countryCode;
  double latitude = 0;
  double longitude = 0;
  double distanceKm = 0;  // from the point asked about
};

// The city the point (degrees) lies in, judged by each city's extent as
// its population implies: the most populous whose extent holds the point,
// else the one whose extent is nearest, if its centre lies within
// `radiusKm` along the Earth's surface; nothing for coordinates out of range.
std::optional<City> nearestCity(double latitude, double longitude, double radiusKm);

// Whether the city database could be read at all.
bool cityDatabaseAvailable();

}  // namespace keepframe::platform::folder
