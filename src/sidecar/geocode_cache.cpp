/*
 * Caches reverse-geocoded placemarks in a map keyed by rounded position, persisted as JSON lines
 * appended to one file under the backup root. newGeocodeCache loads the file once into the map;
 * lookup answers from the map, otherwise asks the bridge outside the lock and, back under it,
 * stores and appends the answer. The entry struct with its JSON reader and writer fixes the line
 * format that loading and appending share.
 */
#include "sidecar/geocode_cache.h"

#include <fcntl.h>

#include <fmt/format.h>

#include "base/backup_names.h"
#include "base/fs.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/text.h"

namespace keepframe {
namespace {

struct geocodeCacheEntry {
  std::string Key;
  keepframe::Placemark Placemark;
};

void writeJson(JsonWriter& w, const geocodeCacheEntry& e) {
  w.beginObject().field("key", e.Key).field("placemark", e.Placemark).endObject();
}

Result<void> readJson(const JsonValue& v, geocodeCacheEntry& out) {
  return JsonObjectReader(v).read("key", out.Key).read("placemark", out.Placemark).finish();
}

}  // namespace

// For example, 48.8566, 2.3522 gives the key "48.85660,2.35220".
std::string geocodeKey(double latitude, double longitude) { return fmt::format("{:.5f},{:.5f}", latitude, longitude); }

std::unique_ptr<geocodeCache> newGeocodeCache(FileSystem& fs, const std::string& root) {
  auto cache = std::make_unique<geocodeCache>(fs, paths::join({root, kOwnDirName, kGeocodeCacheName}));
  auto content = fs.readFile(cache->path_);
  if (!content) return cache;
  JsonParser parser;
  for (std::string_view line : nonBlankLines(*content)) {
    auto parsed = parser.parse(line);
    if (!parsed) continue;
    geocodeCacheEntry entry;
    if (!readJson(*parsed, entry) || entry.Key.empty()) continue;
    cache->items_[entry.Key] = std::move(entry.Placemark);
  }
  return cache;
}

std::optional<Placemark> geocodeCache::lookup(Bridge& bridge, double latitude, double longitude) {
  std::string key = geocodeKey(latitude, longitude);
  {
    std::lock_guard lock(mu_);
    if (auto hit = items_.find(key); hit != items_.end()) return hit->second;
  }
  // The bridge may wait a long time; other lookups go on meanwhile.
  auto placemark = bridge.ReverseGeocode(latitude, longitude);
  if (!placemark) return std::nullopt;

  // Two lookups of one uncached position may both reach the bridge; each then stores its answer
  // and appends a line.
  std::lock_guard lock(mu_);
  items_[key] = *placemark;
  append(key, *placemark);
  return *placemark;
}

void geocodeCache::append(const std::string& key, const Placemark& placemark) {
  // A failed append only loses persistence for this entry (see lookup).
  (void)fs_.mkdirAll(paths::dir(path_), 0755);
  // O_APPEND puts each line at the end of the file, after whatever earlier runs wrote.
  auto file = fs_.open(path_, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!file) return;
  (void)file->write(encodeJsonLine(geocodeCacheEntry{key, placemark}));
  (void)file->close();
}

}  // namespace keepframe
