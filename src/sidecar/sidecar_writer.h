#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "photos/bridge.h"
#include "photos/records.h"
#include "sidecar/sidecar_data.h"

namespace keepframe {

class geocodeCache;

// The export options that shape sidecars. Empty texts count as the
// defaults.
struct sidecarOptions {
  std::string sidecar = "none";  // "none" or a comma-separated list of "xmp", "json"
  std::string xmpPrivacy = "keep";  // "keep", "strip-location", "strip-address"
  std::string xmpKeywords = "album-path";  // "album-path", "album", "none"
  std::string xmpRating = "favorite";  // "favorite", "none"
  bool reverseGeocode = false;
};

// One exported asset and where its file went.
struct sidecarAsset {
  Asset asset;
  std::string root;   // the backup root (--out)
  std::string path;   // the directory the file was written into
  std::string album;  // album label
};

// The moment a sidecar is built, in Unix seconds; tests pin it.
extern std::function<int64_t()> sidecarClock;

// The sidecar record of one exported file, shaped by the options (keywords,
// rating, privacy) and, under "keep" with --reverse-geocode, given an
// address through the cache.
xmpSidecarData sidecarData(const ExportResult& result, bool originals, geocodeCache* cache, Bridge& bridge,
                           const sidecarAsset& pa, const sidecarOptions& opts);

// Writes the sidecars the options ask for next to the exported file: XMP
// first, then JSON; the first failure is returned and stops the rest.
Result<void> writeSidecarIfNeeded(const ExportResult& result, bool originals, geocodeCache* cache, Bridge& bridge,
                                  const sidecarAsset& pa, const sidecarOptions& opts);

}  // namespace keepframe
