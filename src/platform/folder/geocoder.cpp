/*
 * Offline reverse geocoding from the city list the geonames library provides. places() copies
 * every city once into a process-wide vector, precomputing the sine and cosine of each latitude
 * and the longitude in radians. nearestCity() then scans that vector linearly and picks the city
 * at the smallest central angle from the query point, rejecting it when it lies farther than the
 * caller's radius.
 */
#include "platform/folder/geocoder.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <geonames.h>

namespace keepframe::platform::folder {
namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kRadiansPerDegree = M_PI / 180.0;

struct Place {
  City city;
  double sinLat = 0;
  double cosLat = 0;
  double lonRad = 0;
};

// The database is read once, whole, and never touched again, so lookups
// from several threads need no lock.
const std::vector<Place>& places() {
  // Filled only inside the call_once below and never written afterwards, so every caller sees the
  // same finished vector.
  static std::vector<Place> all;
  static std::once_flag once;
  std::call_once(once, [] {
    int count = geonames_get_n_cities();
    // A zero or negative count leaves the vector empty, which cityDatabaseAvailable() reports as
    // no database.
    all.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    // Null strings from the library become empty strings, so a missing region or country never
    // leaves a field unset.
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    for (int i = 0; i < count; ++i) {
      GeonamesCity* city = geonames_get_city(i);
      if (!city) continue;
      Place place;
      place.city.name = text(geonames_city_get_name(city));
      place.city.region = text(geonames_city_get_state(city));
      place.city.country = text(geonames_city_get_country(city));
      place.city.countryCode = text(geonames_city_get_country_code(city));
      place.city.latitude = geonames_city_get_latitude(city);
      place.city.longitude = geonames_city_get_longitude(city);
      // Every field the Place needs is copied out before the city object is freed.
      geonames_city_free(city);
      double lat = place.city.latitude * kRadiansPerDegree;
      place.sinLat = std::sin(lat);
      place.cosLat = std::cos(lat);
      place.lonRad = place.city.longitude * kRadiansPerDegree;
      all.push_back(std::move(place));
    }
  });
  return all;
}

}  // namespace

// The first call here or to nearestCity() pays for reading the whole database.
bool cityDatabaseAvailable() { return !places().empty(); }

std::optional<City> nearestCity(double latitude, double longitude, double radiusKm) {
  // Non-finite or out-of-range coordinates give no city without scanning the list.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 ||
      std::fabs(longitude) > 180) {
    return std::nullopt;
  }
  double lat = latitude * kRadiansPerDegree;
  double sinLat = std::sin(lat);
  double cosLat = std::cos(lat);
  double lon = longitude * kRadiansPerDegree;

  // Greatest cosine of the central angle = nearest (spherical law of cosines
  // is exact enough at tens of kilometres with doubles).
  const Place* best = nullptr;
  // Below any real cosine, so the first place scanned always becomes the initial best.
  double bestCos = -2;
  for (const auto& place : places()) {
    double c = sinLat * place.sinLat + cosLat * place.cosLat * std::cos(lon - place.lonRad);
    if (c > bestCos) {
      bestCos = c;
      best = &place;
    }
  }
  // Reached only when the database is empty.
  if (!best) return std::nullopt;
  // The clamp keeps rounding just past ±1 from sending acos to NaN.
  double distance = kEarthRadiusKm * std::acos(std::clamp(bestCos, -1.0, 1.0));
  if (distance > radiusKm) return std::nullopt;
  City city = best->city;
  city.distanceKm = distance;
  return city;
}

}  // namespace keepframe::platform::folder
