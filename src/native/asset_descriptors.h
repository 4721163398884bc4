#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "platform/photo_library.h"

// Describing one asset: the probes with their fallbacks, and the asset object
// of the listing document. The export calls share the resource listing and
// the cloud status.
namespace keepframe::native {

// The asset's resources in the platform's order; empty when the platform
// gives none or fails (the failure is logged).
std::vector<platform::PhotoResource> safe_asset_resources(platform::PhotoLibrary& library,
                                                          const platform::PhotoAsset& asset);

// "cloud" or "local".
std::string asset_cloud_status_string_safe(platform::PhotoLibrary& library, const platform::PhotoAsset& asset);

bool resource_is_locally_available(const platform::PhotoResource& resource);
std::optional<int64_t> resource_file_size(const platform::PhotoResource& resource);

void location_dict(JsonWriter& w, const platform::Location& location);

// What the content-editing input told about the asset's edit; each field
// present only when the input gave it.
struct EditingInfo {
  std::optional<std::string> formatIdentifier;
  std::optional<std::string> formatVersion;
  std::optional<std::string> baseFilename;

  bool empty() const { return !formatIdentifier && !formatVersion && !baseFilename; }
};

// Asks for the content-editing input without network access, waiting a
// bounded time; nothing when it did not come in time or told nothing.
std::optional<EditingInfo> editing_input_info(platform::PhotoLibrary& library, const platform::PhotoAsset& asset);

// Writes the asset object of the listing document.
void writeAssetObject(platform::PhotoLibrary& library, const platform::PhotoAsset& asset, JsonWriter& w);

}  // namespace keepframe::native
