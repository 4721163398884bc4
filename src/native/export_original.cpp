#include <string>

#include "base/fs.h"
#include "base/paths.h"
#include "native/asset_descriptors.h"
#include "native/bounded_wait.h"
#include "native/documents.h"
#include "native/export_support.h"
#include "native/photos_native.h"
#include "platform/photo_library.h"

using namespace keepframe;
using namespace keepframe::native;

namespace {

using platform::PhotoLibrary;

// The name the original is written under: the first resource's own name when
// it is one plain file name, else the sanitised identifier, so that a name
// such as "../x" or "a/b" can never place a file outside the directory.
std::string originalFilename(const platform::PhotoResource& resource, const std::string& sanitizedID) {
  const std::string name = resource.originalFilename.value_or("");
  return isPlainFileName(name) ? name : sanitizedID;
}

// Writes the asset's current image data when the resource itself could not be
// written: under the original's base name with the extension of the data's
// type ("dng" when the type has none).
char* writeFallback(PhotoLibrary& library, const ExportTarget& target, const std::string& filename,
                    const std::string& sanitizedID, const platform::PlatformError& writeError) {
  auto box = makeReplyBox<platform::ImageDataResult>();
  const WatchedRequest request;  // reports no progress: its time-out is plain
  platform::ImageRequestOptions options;
  options.networkAccessAllowed = true;
  options.synchronous = false;
  options.cancellation = request.cancellation();
  library.requestImageData(target.asset, options, [box](platform::ImageDataResult result) {
    if (result.error) {
      box->value.error = std::move(result.error);
    } else if (result.data) {
      box->value.data = std::move(result.data);
      box->value.dataUTI = std::move(result.dataUTI);
    } else {
      box->value.error = platform::PlatformError{"keepframe", -1, "no data"};
    }
    box->done.signal();
  });
  const bool delivered = request.wait(box->done, waitTimeouts.imageData);
  const std::string cloud = asset_cloud_status_string_safe(library, target.asset);
  if (!delivered) return exportError("timeout waiting for image data", cloud);

  const platform::ImageDataResult& fallback = box->value;
  if (fallback.error || !fallback.data) {
    std::string message = writeError.localizedDescription;
    if (fallback.error) message += "; fallback: " + fallback.error->localizedDescription;
    return exportError("write failed: " + message, cloud);
  }

  std::string extension;
  if (fallback.dataUTI) extension = library.preferredFilenameExtension(*fallback.dataUTI).value_or("");
  if (extension.empty()) extension = "dng";
  std::string base = splitExtension(filename).base;
  if (base.empty()) base = sanitizedID;
  const std::string fallbackName = base + "." + extension;
  const std::string path = paths::join({target.outputDir, fallbackName});
  if (Result<void> written = writeFileAtomically(path, *fallback.data); !written) {
    return exportError("write failed: " + written.error().message, cloud);
  }
  return exportWritten(fallbackName, fileSizeOrZero(path), cloud);
}

// Copies the asset's first resource byte for byte into the output directory,
// falling back to the asset's image data when the platform cannot write it.
char* exportOriginal(const char* asset_id, const char* output_dir, int index, int slot_index) {
  ExportSlot slot(slot_index);
  auto library = platform::photoLibrary();
  Result<ExportTarget> target = prepare_export(*library, asset_id, output_dir);
  if (!target) return exportError(target.error().message);
  slot.activate();

  const std::vector<platform::PhotoResource> resources = safe_asset_resources(*library, target->asset);
  if (resources.empty()) return exportError("no resources", asset_cloud_status_string_safe(*library, target->asset));
  const platform::PhotoResource& resource = resources.front();
  const std::string sanitizedID = sanitized_asset_identifier(target->assetID);
  const std::string filename = originalFilename(resource, sanitizedID);
  const std::string plainPath = paths::join({target->outputDir, filename});
  const std::string destination = unique_path_for_filename(target->outputDir, filename, index);

  // A non-empty file under the plain name means this asset was exported
  // before; the index-prefixed name only comes into use when an empty or
  // unreadable file holds the plain name.
  if (std::optional<int64_t> existing = existingFileSize(plainPath)) {
    return exportSkipped(filename, *existing, asset_cloud_status_string_safe(*library, target->asset));
  }
  if (fs::lstatFile(destination).ok()) (void)fs::removeFile(destination);

  auto box = makeReplyBox<std::optional<platform::PlatformError>>();
  const WatchedRequest request;
  platform::ResourceRequestOptions options;
  options.networkAccessAllowed = true;
  options.progressHandler = request.progressHandler(slot);
  options.cancellation = request.cancellation();
  library->writeResourceData(resource, destination, options, [box](std::optional<platform::PlatformError> error) {
    box->value = std::move(error);
    box->done.signal();
  });
  // Only silence times out: a large original that keeps copying is waited for.
  if (!request.wait(box->done, waitTimeouts.resourceWrite)) {
    return exportError("timeout waiting for resource", asset_cloud_status_string_safe(*library, target->asset));
  }
  if (box->value) {
    // Whatever the failed write left at the destination is incomplete; left
    // there, a later export would take it for a finished one and skip.
    (void)fs::removeFile(destination);
    return writeFallback(*library, *target, filename, sanitizedID, *box->value);
  }
  return exportWritten(paths::base(destination), fileSizeOrZero(destination),
                       asset_cloud_status_string_safe(*library, target->asset));
}

}  // namespace

extern "C" char* photos_export_original_json(const char* asset_id, const char* output_dir, int index, int slot_index) {
  return documentOrNull([&] { return exportOriginal(asset_id, output_dir, index, slot_index); });
}
