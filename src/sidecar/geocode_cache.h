#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/file_system.h"
#include "photos/bridge.h"
#include "photos/records.h"

namespace keepframe {

// Reverse-geocoded addresses of one backup, cached in
// <root>/.keepframe/geocode-cache.jsonl and reused across runs: shots taken
// at one spot are looked up once. The file is only ever appended to.
class geocodeCache {
 public:
  // Appends through `fs`, which must outlive the cache.
  geocodeCache(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  // The cached address of the position, or the bridge's answer (then cached
  // and appended to the file). None when the bridge fails; failures are not
  // cached, so the next lookup of the position asks again. Nothing here is
  // reported: a failed append only loses persistence for that entry.
  std::optional<Placemark> lookup(Bridge& bridge, double latitude, double longitude);

  const std::string& path() const { return path_; }

 private:
  friend std::unique_ptr<geocodeCache> newGeocodeCache(FileSystem& fs, const std::string& root);

  void append(const std::string& key, const Placemark& placemark);

  FileSystem& fs_;
  std::string path_;
  std::mutex mu_;
  std::unordered_map<std::string, Placemark> items_;
};

// The cache of a backup root, loaded from its file; blank, damaged and
// keyless lines are skipped, a later line replaces an earlier one. Never
// fails: an unreadable file gives an empty cache.
std::unique_ptr<geocodeCache> newGeocodeCache(FileSystem& fs, const std::string& root);

// "%.5f,%.5f": positions that agree to five decimals (about a metre) share
// one entry.
std::string geocodeKey(double latitude, double longitude);

}  // namespace keepframe
