#include <algorithm>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "base/fs.h"
#include "base/json_writer.h"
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

using platform::PhotoLibrary;

// The name the original is written under: the first resource's own name when
// it is one plain file name, else the sanitised identifier, so that a name
// such as "../x" or "a/b" can never place a file outside the directory.
std::string originalFilename(const platform::PhotoResource& resource, const std::string& sanitizedID) {
  const std::string name = resource.originalFilename.value_or("");
  return isPlainFileName(name) ? name : sanitizedID;
}

// A file the export wrote: its name in the output directory and its size.
struct WrittenFile {
  std::string filename;
  int64_t size = 0;
};

// Writes the asset's current image data when the resource itself could not be
// written: under the original's base name with the extension of the data's
// type ("dng" when the type has none). The error's text is the document's.
Result<WrittenFile> writeFallback(FileSystem& fs, PhotoLibrary& library, const ExportTarget& target,
                                  const std::string& filename, const std::string& sanitizedID,
                                  const platform::PlatformError& writeError) {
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
  if (!request.wait(box->done, waitTimeouts.imageData)) return Error{"timeout waiting for image data"};

  const platform::ImageDataResult& fallback = box->value;
  if (fallback.error || !fallback.data) {
    std::string message = writeError.localizedDescription;
    if (fallback.error) message += "; fallback: " + fallback.error->localizedDescription;
    return Error{"write failed: " + message};
  }

  std::string extension;
  if (fallback.dataUTI) extension = library.preferredFilenameExtension(*fallback.dataUTI).value_or("");
  if (extension.empty()) extension = "dng";
  std::string base = splitExtension(filename).base;
  if (base.empty()) base = sanitizedID;
  const std::string fallbackName = base + "." + extension;
  const std::string path = paths::join({target.outputDir, fallbackName});
  if (Result<void> written = writeFileAtomically(fs, path, *fallback.data); !written) {
    return Error{"write failed: " + written.error().message};
  }
  return WrittenFile{fallbackName, fileSizeOrZero(path)};
}

// Copies the asset's further resources (a Live Photo's video, the RAW of a
// RAW+JPEG pair, the edit file, another program's sidecar) beside the
// original under their own names, so that an originals backup loses none of
// them. `written` holds the original's name and receives each file; on an
// error every file of the call is removed again, so that a later export
// does not take a lone original for the whole asset and skip it.
Result<void> writeFurtherResources(PhotoLibrary& library, const ExportTarget& target,
                                   const std::vector<platform::PhotoResource>& resources,
                                   const std::string& sanitizedID, int index, const ExportSlot& slot,
                                   std::vector<WrittenFile>& written) {
  auto undo = [&](Error error) -> Result<void> {
    // Best effort: the error is the one to report.
    for (const WrittenFile& file : written) (void)fs::removeFile(paths::join({target.outputDir, file.filename}));
    return error;
  };
  for (size_t i = 1; i < resources.size(); ++i) {
    const std::string name = originalFilename(resources[i], sanitizedID + "-" + std::to_string(i));
    // Two resources of one name: the later one takes the index-prefixed name.
    const bool taken =
        std::any_of(written.begin(), written.end(), [&](const WrittenFile& f) { return f.filename == name; });
    const std::string plain = paths::join({target.outputDir, name});
    const std::string destination = taken ? unique_path_for_filename(target.outputDir, name, index) : plain;
    // Whatever is in the way is replaced; the write below reports a failure.
    if (fs::lstatFile(destination).ok()) (void)fs::removeFile(destination);
    const ResourceWrite result = writeResource(library, resources[i], destination, slot);
    if (!result.finished) return undo(Error{"timeout waiting for resource"});
    if (result.error) {
      (void)fs::removeFile(destination);  // best effort, as undo
      return undo(Error{"write failed: " + name + ": " + result.error->localizedDescription});
    }
    written.push_back({paths::base(destination), fileSizeOrZero(destination)});
  }
  return {};
}

// The written document, with the further files after the original.
char* exportWrittenFiles(const std::vector<WrittenFile>& written, const std::string& cloud) {
  JsonWriter w;
  w.beginObject();
  w.field("filename", written.front().filename).field("size", written.front().size).field("cloud", cloud);
  if (written.size() > 1) {
    w.key("extra_files").beginArray();
    for (size_t i = 1; i < written.size(); ++i) {
      w.beginObject().field("filename", written[i].filename).field("size", written[i].size).endObject();
    }
    w.endArray();
  }
  w.endObject();
  return json_from_object(w);
}

// Copies the asset's first resource byte for byte into the output directory,
// falling back to the asset's image data when the platform cannot write it,
// then its further resources beside it.
char* exportOriginal(FileSystem& fs, const char* asset_id, const char* output_dir, int index, int slot_index) {
  ExportSlot slot(slot_index);
  auto library = platform::photoLibrary();
  Result<ExportTarget> target = prepare_export(*library, asset_id, output_dir);
  if (!target) return exportError(target.error().message);
  slot.activate();

  const std::vector<platform::PhotoResource> resources = safe_asset_resources(*library, target->asset);
  if (resources.empty()) return exportError("no resources", asset_cloud_status_string_safe(*library, target->asset));
  const platform::PhotoResource& resource = resources.front();
  const std::string sanitizedID = sanitizedAssetIdentifier(target->assetID);
  const std::string filename = originalFilename(resource, sanitizedID);
  const std::string plainPath = paths::join({target->outputDir, filename});
  const std::string destination = unique_path_for_filename(target->outputDir, filename, index);

  // A non-empty file under the plain name means this asset was exported
  // before; the index-prefixed name only comes into use when an empty or
  // unreadable file holds the plain name.
  if (std::optional<int64_t> existing = existingFileSize(plainPath)) {
    return exportSkipped(filename, *existing, asset_cloud_status_string_safe(*library, target->asset));
  }
  // Whatever is in the way is replaced; the write below reports a failure.
  if (fs::lstatFile(destination).ok()) (void)fs::removeFile(destination);

  const ResourceWrite write = writeResource(*library, resource, destination, slot);
  if (!write.finished) {
    return exportError("timeout waiting for resource", asset_cloud_status_string_safe(*library, target->asset));
  }
  std::vector<WrittenFile> written;
  if (write.error) {
    // Whatever the failed write left at the destination is incomplete; left
    // there, a later export would take it for a finished one and skip.
    (void)fs::removeFile(destination);
    Result<WrittenFile> fallback = writeFallback(fs, *library, *target, filename, sanitizedID, *write.error);
    if (!fallback) {
      return exportError(fallback.error().message, asset_cloud_status_string_safe(*library, target->asset));
    }
    written.push_back(std::move(*fallback));
  } else {
    written.push_back({paths::base(destination), fileSizeOrZero(destination)});
  }
  if (Result<void> further = writeFurtherResources(*library, *target, resources, sanitizedID, index, slot, written);
      !further) {
    return exportError(further.error().message, asset_cloud_status_string_safe(*library, target->asset));
  }
  return exportWrittenFiles(written, asset_cloud_status_string_safe(*library, target->asset));
}

}  // namespace

char* keepframe::native::exportOriginalJson(FileSystem& fs, const char* asset_id, const char* output_dir, int index,
                                            int slot_index) {
  return documentOrNull([&] { return exportOriginal(fs, asset_id, output_dir, index, slot_index); });
}

extern "C" char* photos_export_original_json(const char* asset_id, const char* output_dir, int index, int slot_index) {
  RealFileSystem plain;
  return exportOriginalJson(plain, asset_id, output_dir, index, slot_index);
}
