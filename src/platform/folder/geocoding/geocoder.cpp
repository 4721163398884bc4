#include "platform/folder/geocoding/geocoder.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <geonames.h>

namespace keepframe::platform::folder {
namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kRadiansPerDegree = M_PI / 180.0;

// A place's extent is taken as a disc holding its population at a city's
// density (12,000 people a square kilometre: Paris 7.5 km across its
// centre, a town of 25,000 under a kilometre). Its measured size is not in
// the database.
constexpr double kPeoplePerSquareKm = 12000;

struct Place {
  City city;
  double radiusKm = 0;
  double sinLat = 0;
  double cosLat = 0;
  double lonRad = 0;
};

// The database is read once, whole, and never touched again, so lookups
// from several threads need no lock.
const std::vector<Place>& places() {
  static std::vector<Place> all;
  static std::once_flag once;
  std::call_once(once, [] {
    int count = geonames_get_n_cities();
    all.reserve(count > 0 ? static_cast<size_t>(count) : 0);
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
      place.radiusKm = std::sqrt(geonames_city_get_population(city) / (kPeoplePerSquareKm * M_PI));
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

bool cityDatabaseAvailable() { return !places().empty(); }

std::optional<City> nearestCity(double latitude, double longitude, double radiusKm) {
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 ||
      std::fabs(longitude) > 180) {
    return std::nullopt;
  }
  double lat = latitude * kRadiansPerDegree;
  double sinLat = std::sin(lat);
  double cosLat = std::cos(lat);
  double lon = longitude * kRadiansPerDegree;

  // The place whose extent holds the point wins, the most populous of
  // several (a city over the suburb whose centre is nearer); else the place
  // whose extent comes nearest. The spherical law of cosines is exact enough
  // at tens of kilometres with doubles.
  const Place* best = nullptr;
  double bestDistance = 0;
  auto better = [&](const Place& place, double distance) {
    const bool inside = distance <= place.radiusKm;
    const bool bestInside = bestDistance <= best->radiusKm;
    if (inside != bestInside) return inside;
    if (inside) return place.radiusKm > best->radiusKm;
    return distance - place.radiusKm < bestDistance - best->radiusKm;
  };
  for (const auto& place : places()) {
    double c = sinLat * place.sinLat + cosLat * place.cosLat * std::cos(lon - place.lonRad);
    double distance = kEarthRadiusKm * std::acos(std::clamp(c, -1.0, 1.0));
    if (!best || better(place, distance)) {
      best = &place;
      bestDistance = distance;
    }
  }
  if (!best) return std::nullopt;
  const double distance = bestDistance;
  if (distance > radiusKm) return std::nullopt;
  City city = best->city;
  city.distanceKm = distance;
  return city;
}

}  // namespace keepframe::platform::folder
