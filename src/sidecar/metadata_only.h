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

struct MetadataOnlyCounts {
  int written = 0;
  int failed = 0;
};

// Refreshes the sidecars of the file the entry records below the asset's
// root. The file must exist and not be empty.
Result<void> writeMetadataOnlySidecar(const manifest::Entry& entry, pendingAsset pa, const SidecarRun& run);

// Refreshes every listed asset that has an entry; assets without one are
// passed over and counted nowhere. The run's geocode cache is opened here
// when its options ask for addresses.
MetadataOnlyCounts metadataOnlyPending(const std::vector<pendingAsset>& pending, const manifest::EntryMap& entries,
                                       SidecarRun run);

// metadataOnlyPending for assets exported directly into `out`.
MetadataOnlyCounts metadataOnlyAssets(const std::vector<Asset>& assets, const std::string& out,
                                      const std::string& album, const manifest::EntryMap& entries,
                                      const SidecarRun& run);

}  // namespace keepframe
