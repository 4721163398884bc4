#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/file_system.h"
#include "photos/bridge.h"
#include "photos/pending_asset.h"
#include "photos/records.h"
#include "sidecar/sidecar_data.h"

namespace keepframe {

class geocodeCache;

// What --xmp-privacy leaves out of a sidecar.
enum class XmpPrivacy { keep, stripLocation, stripAddress };
// The keywords --xmp-keywords gives a sidecar.
enum class XmpKeywords { albumPath, album, none };

// The export options that shape sidecars.
struct SidecarOptions {
  bool xmp = false;
  bool json = false;
  XmpPrivacy privacy = XmpPrivacy::keep;
  XmpKeywords keywords = XmpKeywords::albumPath;
  bool rateFavorites = true;  // --xmp-rating favorite: favourites carry a rating
  bool reverseGeocode = false;

  bool any() const { return xmp || json; }
};

// What writing the sidecars of a run takes besides each asset.
struct SidecarRun {
  FileSystem& fs;  // where the sidecars are written
  SidecarOptions options;
  bool originals = false;
  Bridge* bridge = nullptr;
  geocodeCache* cache = nullptr;  // addresses, under "keep" with --reverse-geocode
  // The moment a sidecar is built, in Unix seconds.
  std::function<int64_t()> clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
};

// The sidecar record of one exported file, shaped by the options (keywords,
// rating, privacy) and, under "keep" with --reverse-geocode, given an
// address through the cache.
xmpSidecarData sidecarData(const ExportResult& result, const pendingAsset& pa, const SidecarRun& run);

// Writes the sidecars the options ask for next to the exported file: XMP
// first, then JSON; the first failure is returned and stops the rest.
Result<void> writeSidecarIfNeeded(const ExportResult& result, const pendingAsset& pa, const SidecarRun& run);

}  // namespace keepframe
