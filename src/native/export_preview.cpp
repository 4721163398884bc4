#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_names.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/preview_names.h"
#include "native/asset_descriptors.h"
#include "native/bounded_wait.h"
#include "native/documents.h"
#include "native/export_support.h"
#include "native/photos_native.h"
#include "platform/photo_library.h"

using namespace keepframe;
using namespace keepframe::native;

namespace {

constexpr int64_t kAudioMediaType = 3;

// The file name extension of a preview format; none for an unknown format.
std::optional<std::string> previewExtension(const std::string& format) {
  if (format == "jpeg") return ".jpg";
  if (format == "png" || format == "heic" || format == "webp") return "." + format;
  return std::nullopt;
}

// A sound has no picture to render: its file is its own preview, copied byte
// for byte under the preview's name with the sound's own extension, so a run
// with sounds selected backs them up instead of failing them on every run.
char* exportSound(FileSystem& fs, platform::PhotoLibrary& library, const ExportTarget& target, int index,
                  const ExportSlot& slot, const std::optional<platform::Date>& modified) {
  const std::vector<platform::PhotoResource> resources = safe_asset_resources(library, target.asset);
  if (resources.empty()) return exportError("no resources", asset_cloud_status_string_safe(library, target.asset));
  const platform::PhotoResource& sound = resources.front();
  std::string extension = sound.uniformTypeIdentifier
                              ? library.preferredFilenameExtension(*sound.uniformTypeIdentifier).value_or("")
                              : "";
  if (extension.empty()) extension = splitExtension(sound.originalFilename.value_or("")).extension;
  const std::string filename =
      previewFileName(index, target.assetID, extension.empty() ? std::string() : "." + extension);
  const std::string path = paths::join({target.outputDir, filename});
  if (std::optional<int64_t> existing = existingFileSize(path)) {
    return exportSkipped(filename, *existing, asset_cloud_status_string_safe(library, target.asset));
  }
  auto placed = AtomicFile::begin(fs, path, tempPatternFor(path), 0666);
  if (!placed) {
    return exportError("write failed: " + placed.error().message, asset_cloud_status_string_safe(library, target.asset));
  }
  // The platform creates the file it copies into.
  (void)fs::removeFile(placed->tempPath());  // a failure to remove shows as the copy's own error
  const ResourceWrite write = writeResource(library, sound, placed->tempPath(), slot);
  const std::string cloud = asset_cloud_status_string_safe(library, target.asset);
  if (!write.finished) return exportError("timeout waiting for resource", cloud);
  if (write.error) return exportError("write failed: " + write.error->localizedDescription, cloud);
  if (modified) {
    if (Result<void> dated = setModificationTime(placed->tempPath(), *modified); !dated) {
      return exportError("write failed: " + dated.error().message, cloud);
    }
  }
  if (Result<void> committed = placed->commit(); !committed) {
    return exportError("write failed: " + committed.error().message, cloud);
  }
  return exportWritten(filename, fileSizeOrZero(path), cloud);
}

// Renders one asset fitted into a square, encodes it in `format` and writes
// it into the output directory as "<index>_<sanitised identifier>.<ext>"
// (shortened when that passes the name limit).
char* exportPreview(FileSystem& fs, const char* asset_id, const char* output_dir, int target_size, int quality,
                    const std::string& format, platform::EmbeddedMetadata metadata, int index, int slot_index) {
  ExportSlot slot(slot_index);
  const std::optional<std::string> extension = previewExtension(format);
  if (!extension) return exportError("unsupported preview format: " + format);
  if (target_size < 1) target_size = 1024;
  if (quality < 1 || quality > 100) quality = 85;

  auto library = platform::photoLibrary();
  Result<ExportTarget> target = prepare_export(*library, asset_id, output_dir);
  if (!target) return exportError(target.error().message);
  slot.activate();
  // Dated as the photo, so a file browser or another program sorts the
  // previews by when they were taken, not by when they were backed up.
  const std::optional<platform::Date> modified =
      metadata == platform::EmbeddedMetadata::None ? std::nullopt : target->asset.creationDate;
  if (target->asset.mediaType == kAudioMediaType) return exportSound(fs, *library, *target, index, slot, modified);

  // The handler encodes at once, so from then on only the encoded bytes are held.
  // It holds the library weakly: a library keeps its pending handlers, and a
  // strong hold back would keep both alive forever.
  struct Rendered {
    std::optional<std::string> encoded;
    std::string reason;  // the platform's error, when it gave one
  };
  auto box = makeReplyBox<Rendered>();
  const WatchedRequest request;
  platform::ImageRequestOptions options;
  options.deliveryMode = platform::DeliveryMode::HighQualityFormat;
  options.resizeMode = platform::ResizeMode::Exact;
  options.networkAccessAllowed = true;
  options.synchronous = true;
  options.progressHandler = request.progressHandler(slot);
  options.cancellation = request.cancellation();
  options.embeddedMetadata = metadata;
  const double compressionFactor = static_cast<double>(quality) / 100.0;
  const double side = static_cast<double>(target_size);
  library->requestImage(target->asset, {side, side}, platform::ContentMode::AspectFit, options,
                        [box, weakLibrary = std::weak_ptr(library), compressionFactor,
                         format](platform::ImageResult result) {
                          auto owner = weakLibrary.lock();
                          if (owner && !result.error && result.image) {
                            box->value.encoded = owner->imageData(*result.image, format, compressionFactor);
                          }
                          if (result.error) box->value.reason = result.error->localizedDescription;
                          box->done.signal();
                        });
  const bool delivered = request.wait(box->done, waitTimeouts.previewImage);
  const std::string cloud = asset_cloud_status_string_safe(*library, target->asset);
  if (!delivered) return exportError("timeout waiting for image", cloud);
  // The platform's reason follows, so an unsupported format does not read
  // like a damaged file.
  if (!box->value.encoded) {
    const std::string& reason = box->value.reason;
    return exportError(reason.empty() ? "failed to render image" : "failed to render image: " + reason, cloud);
  }

  const std::string filename = previewFileName(index, target->assetID, *extension);
  const std::string path = paths::join({target->outputDir, filename});
  // The check follows the render on purpose: the file may have appeared
  // while the image was on its way.
  if (std::optional<int64_t> existing = existingFileSize(path)) return exportSkipped(filename, *existing, cloud);
  if (Result<void> written = writeFileAtomically(fs, path, *box->value.encoded, modified); !written) {
    return exportError("write failed: " + written.error().message, cloud);
  }
  return exportWritten(filename, fileSizeOrZero(path), cloud);
}

}  // namespace

char* keepframe::native::exportPreviewJson(FileSystem& fs, const char* asset_id, const char* output_dir,
                                           int target_size, int quality, int index, int slot_index) {
  return documentOrNull([&] {
    return exportPreview(fs, asset_id, output_dir, target_size, quality, "jpeg", platform::EmbeddedMetadata::All, index,
                         slot_index);
  });
}

extern "C" char* photos_export_preview_json(const char* asset_id, const char* output_dir, int target_size, int quality,
                                            int index, int slot_index) {
  RealFileSystem plain;
  return exportPreviewJson(plain, asset_id, output_dir, target_size, quality, index, slot_index);
}

extern "C" char* photos_export_preview_as_json(const char* asset_id, const char* output_dir, int target_size,
                                               int quality, const char* format, int metadata, int index,
                                               int slot_index) {
  const auto embedded = metadata == 1   ? platform::EmbeddedMetadata::All
                        : metadata == 2 ? platform::EmbeddedMetadata::WithoutLocation
                                        : platform::EmbeddedMetadata::None;
  RealFileSystem plain;
  return documentOrNull([&] {
    return exportPreview(plain, asset_id, output_dir, target_size, quality, format ? format : "jpeg", embedded, index,
                         slot_index);
  });
}
