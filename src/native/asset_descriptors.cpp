/*
 * Turns one platform asset into the JSON object of the album listing, reading each optional
 * property through probes that may be answered, unanswered or failed, and falling back to empty
 * strings or omitted keys. writeAssetObject fetches the resources once and uses them both for the
 * main filename and for the resources array. Cloud status, editing information and location come
 * from the helpers defined before it. editing_input_info is a step that blocks, for at most
 * waitTimeouts.editingInput, on a reply box it shares with the platform's handler.
 */
#include "native/asset_descriptors.h"

#include <fmt/format.h>

#include "native/bounded_wait.h"
#include "native/vocabulary.h"

namespace keepframe::native {

using platform::PhotoAsset;
using platform::PhotoLibrary;
using platform::PhotoResource;

namespace {

// How a missing identifier reads in a log line.
std::string logIdentifier(const PhotoAsset& asset) { return asset.localIdentifier.value_or("(null)"); }

// The last component of a file path, as a path component ("" for no path).
std::string lastPathComponent(const std::optional<std::string>& path) {
  // A missing path and an empty one both give an empty component, which the caller treats as no
  // base filename.
  if (!path || path->empty()) return "";
  std::string_view p = *path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // The root alone stays "/", rather than the empty text after its slash.
  if (p == "/") return "/";
  const size_t slash = p.rfind('/');
  // With no slash the whole text is the component: "img.heic" stays "img.heic", and "/a/b" gives
  // "b".
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

}  // namespace

std::vector<PhotoResource> safe_asset_resources(PhotoLibrary& library, const PhotoAsset& asset) {
  platform::Probe<std::vector<PhotoResource>> resources = library.assetResources(asset);
  // A failed probe leaves a log line with its reason; whatever the outcome, only an answered probe
  // yields resources.
  if (resources.isFailed()) {
    library.log(
        fmt::format("keepframe: exception getting resources for asset {}: {}", logIdentifier(asset), resources.reason));
  }
  if (!resources.isAnswered()) return {};
  return std::move(resources.value);
}

std::string asset_cloud_status_string_safe(PhotoLibrary& library, const PhotoAsset& asset) {
  // A failed isCloudShared check is logged and the remaining signals still decide; an answered
  // true makes the asset cloud at once.
  if (asset.isCloudShared.isFailed()) {
    library.log(fmt::format("keepframe: exception checking isCloudShared for {}: {}", logIdentifier(asset),
                            asset.isCloudShared.reason));
  } else if (asset.isCloudShared.isAnswered() && asset.isCloudShared.value) {
    return "cloud";
  }
  // Any cloud identifier at all means the asset lives in the cloud library.
  if (asset.cloudIdentifier.isAnswered()) return "cloud";
  // isInCloud counts only when answered and true; when no signal says cloud, the asset reads as
  // local.
  if (asset.isInCloud.isAnswered() && asset.isInCloud.value) return "cloud";
  return "local";
}

bool resource_is_locally_available(const PhotoResource& resource) {
  // Unanswered availability reads as not local.
  return resource.isLocallyAvailable.isAnswered() && resource.isLocallyAvailable.value;
}

std::optional<int64_t> resource_file_size(const PhotoResource& resource) {
  // Nothing rather than 0 when unanswered, so the caller leaves the size key out instead of
  // writing a zero.
  if (!resource.fileSize.isAnswered()) return std::nullopt;
  return resource.fileSize.value;
}

void location_dict(JsonWriter& w, const platform::Location& location) {
  w.beginObject()
      .field("latitude", location.latitude)
      .field("longitude", location.longitude)
      .field("altitude", location.altitude)
      .field("horizontalAccuracy", location.horizontalAccuracy)
      .endObject();
}

std::optional<EditingInfo> editing_input_info(PhotoLibrary& library, const PhotoAsset& asset) {
  // The handler fills the box's fields and then signals; this call reads them only after the wait
  // succeeds.
  auto box = makeReplyBox<EditingInfo>();
  platform::ContentEditingInputOptions options;
  options.networkAccessAllowed = false;  // a listing never downloads edits
  library.requestContentEditingInput(asset, options, [box](std::optional<platform::ContentEditingInput> input) {
    // Adjustment fields missing from the data become empty strings, which still count as present
    // in EditingInfo, so such an adjustment is reported with empty identifier and version.
    if (input && input->adjustmentData) {
      box->value.formatIdentifier = input->adjustmentData->formatIdentifier.value_or("");
      box->value.formatVersion = input->adjustmentData->formatVersion.value_or("");
    }
    if (input) {
      std::string base = lastPathComponent(input->fullSizeImagePath);
      // Only a non-empty base name is kept, so an input without a full-size image path leaves
      // baseFilename unset.
      if (!base.empty()) box->value.baseFilename = std::move(base);
    }
    box->done.signal();
  });
  // A time-out or a cancellation gives nothing; so does an answer with no input, which signals an
  // empty box.
  if (!semaphore_wait_with_timeout(box->done, waitTimeouts.editingInput)) return std::nullopt;
  if (box->value.empty()) return std::nullopt;
  return box->value;
}

void writeAssetObject(PhotoLibrary& library, const PhotoAsset& asset, JsonWriter& w) {
  const std::vector<PhotoResource> resources = safe_asset_resources(library, asset);
  // The first resource's original name stands for the asset's filename; with no resources, or no
  // name, it is empty.
  const std::string filename = resources.empty() ? "" : resources.front().originalFilename.value_or("");
  const std::optional<std::string> created = iso8601_string(asset.creationDate);
  const std::optional<std::string> modified = iso8601_string(asset.modificationDate);

  // Every key from id to burstSelectionTypes is always written, even with empty or zero values;
  // the ones after it depend on what is known.
  w.beginObject()
      .field("id", asset.localIdentifier.value_or(""))
      .field("filename", filename)
      .field("cloud", asset_cloud_status_string_safe(library, asset))
      .field("mediaType", media_type_string(asset.mediaType))
      .field("mediaSubtypes", media_subtype_strings(asset.mediaSubtypes))
      .field("sourceType", source_type_string(asset.sourceType))
      .field("playbackStyle", playback_style_string(asset.playbackStyle))
      .field("pixelWidth", asset.pixelWidth)
      .field("pixelHeight", asset.pixelHeight)
      .field("duration", asset.duration)
      .field("isFavorite", asset.isFavorite)
      .field("isHidden", asset.isHidden)
      .field("representsBurst", asset.representsBurst)
      .field("burstSelectionTypes", burst_selection_type_strings(asset.burstSelectionTypes));
  if (created) w.field("creationDate", *created);
  if (modified) w.field("modificationDate", *modified);
  if (asset.location) {
    w.key("location");
    location_dict(w, *asset.location);
  }
  // An empty burst identifier is treated like none and left out.
  if (asset.burstIdentifier && !asset.burstIdentifier->empty()) w.field("burstIdentifier", *asset.burstIdentifier);
  w.field("hasAdjustments", asset.hasAdjustments);
  // adjustmentInfo is written whenever editing information came back, independent of the
  // hasAdjustments value written before it.
  if (std::optional<EditingInfo> info = editing_input_info(library, asset)) {
    w.key("adjustmentInfo").beginObject();
    if (info->formatIdentifier) w.field("formatIdentifier", *info->formatIdentifier);
    if (info->formatVersion) w.field("formatVersion", *info->formatVersion);
    if (info->baseFilename) w.field("baseFilename", *info->baseFilename);
    w.endObject();
  }
  // An asset without resources gets no resources key at all, not an empty array.
  if (!resources.empty()) {
    w.key("resources").beginArray();
    for (const PhotoResource& resource : resources) {
      w.beginObject()
          .field("type", resource_type_string(resource.type))
          .field("filename", resource.originalFilename.value_or(""))
          .field("uti", resource.uniformTypeIdentifier.value_or(""))
          .field("local", resource_is_locally_available(resource));
      // Size and modification date are per resource and left out when the platform did not give
      // them.
      if (std::optional<int64_t> size = resource_file_size(resource)) w.field("size", *size);
      if (std::optional<std::string> modified = iso8601_string(resource.modificationDate)) {
        w.field("modificationDate", *modified);
      }
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

}  // namespace keepframe::native
