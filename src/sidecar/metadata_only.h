#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "manifest/types.h"
#include "photos/bridge.h"
#include "sidecar/sidecar_writer.h"

// --metadata-only: write or refresh the sidecars of files the manifest
// already lists, without exporting any media.
namespace keepframe {

struct metadataOnlyCounts {
  int written = 0;
  int failed = 0;
};

// Refreshes the sidecars of the file the entry records below the asset's
// root. The file must exist and not be empty.
Result<void> writeMetadataOnlySidecar(const manifest::Entry& entry, bool originals, geocodeCache* cache,
                                      Bridge& bridge, sidecarAsset pa, const sidecarOptions& opts);

// Refreshes every listed asset that has an entry; assets without one are
// passed over and counted nowhere.
metadataOnlyCounts metadataOnlyPending(const std::vector<sidecarAsset>& pending, const manifest::EntryMap& entries,
                                       bool originals, Bridge& bridge, const sidecarOptions& opts);

// metadataOnlyPending for assets exported directly into `out`.
metadataOnlyCounts metadataOnlyAssets(const std::vector<Asset>& assets, const std::string& out, bool originals,
                                      const std::string& album, const manifest::EntryMap& entries, Bridge& bridge,
                                      const sidecarOptions& opts);

}  // namespace keepframe
