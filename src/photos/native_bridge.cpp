/*
 * Implements Bridge over the native C entry points. Each call copies its string arguments into
 * malloc'd C strings held by CString, then calls one entry point. The returned document goes to
 * parseDocument, which parses it and then releases it. Cancellation and the progress slots pass
 * straight through to the native side, and ProgressSlots reads the shared slot table in place.
 * DefaultBridge returns the one NativeBridge, a function-local static.
 */
#include "photos/native_bridge.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "native/photos_native.h"
#include "photos/document_call.h"
#include "photos/documents.h"

namespace keepframe {
namespace {

// A C copy of an argument, allocated with malloc as the C interface expects
// and released with free whatever happens. Text after a NUL byte is not seen.
class CString {
 public:
  // The deleter is free because strdup allocates with malloc. The unique_ptr releases the copy on
  // every return path, after the entry point has read it.
  explicit CString(const std::string& text) : copy_(strdup(text.c_str()), &std::free) {}
  const char* get() const { return copy_.get(); }

 private:
  std::unique_ptr<char, decltype(&std::free)> copy_;
};

// The C interface's number for what a preview carries.
int metadataArgument(PreviewMetadata metadata) {
  // none, and any value outside the three enumerators, reaches the final return and gives 0.
  switch (metadata) {
    case PreviewMetadata::all:
      return 1;
    case PreviewMetadata::withoutLocation:
      return 2;
    case PreviewMetadata::none:
      break;
  }
  return 0;
}

}  // namespace

void NativeBridge::Cancel() { photos_request_cancel(); }

bool NativeBridge::IsCancelled() { return photos_request_is_cancelled() != 0; }

Result<void> NativeBridge::RequestAccess() {
  if (photos_request_access() != 0) return Error{errAccessDenied};
  return {};
}

Result<std::vector<Album>> NativeBridge::ListAlbums() {
  return parseDocument(photos_list_albums_json(), ParseAlbumsJSON);
}

Result<AssetList> NativeBridge::ListAssets(const std::string& albumID) {
  CString album(albumID);
  return parseDocument(photos_list_assets_json(album.get()), ParseAssetsJSON);
}

Result<CollectionTree> NativeBridge::ListTree(const std::string& backupDir) {
  CString dir(backupDir);
  return parseDocument(photos_list_tree_json(dir.get()), ParseTreeJSON);
}

Result<ExportResult> NativeBridge::Export(const std::string& assetID, const ExportDestination& destination,
                                          const ExportSpec& request, std::optional<int64_t> slot) {
  CString asset(assetID);
  CString dir(destination.dir);
  // The index is cast to int because the C interface takes int.
  const int index = static_cast<int>(destination.index);
  // The C interface's "no slot".
  const int slotIndex = slot ? static_cast<int>(*slot) : -1;
  // With no preview spec the original files are exported. Any preview goes through the _as_ entry
  // point, which carries format and metadata, and never through photos_export_preview_json.
  if (!request.preview) {
    return parseDocument(photos_export_original_json(asset.get(), dir.get(), index, slotIndex), ParseExportResultJSON);
  }
  const PreviewSpec& preview = *request.preview;
  // The format copy is held until the function returns, so it is still alive while the entry point
  // reads it.
  CString format(preview.format);
  return parseDocument(photos_export_preview_as_json(asset.get(), dir.get(), static_cast<int>(preview.size),
                                                     static_cast<int>(preview.quality), format.get(),
                                                     metadataArgument(preview.metadata), index, slotIndex),
                       ParseExportResultJSON);
}

Result<Placemark> NativeBridge::ReverseGeocode(double latitude, double longitude) {
  // Unlike the other bit sets, the names are joined into one comma-separated string: 3 gives
  // "userLibrary,cloudShared". A value with no known bit gives "unknown", not an empty string.
  return parseDocument(photos_reverse_geocode_json(latitude, longitude), ParsePlacemarkJSON);
}

// The count is read from the native side on each call, and its int is widened to int64_t.
int64_t NativeBridge::ProgressSlotCount() const { return photos_get_progress_slot_count(); }

std::vector<ExportProgressSlot> NativeBridge::ProgressSlots() const {
  export_progress_t* table = photos_get_progress_slots();
  const int count = photos_get_progress_slot_count();
  // A missing table or a non-positive count gives an empty snapshot rather than an error.
  if (table == nullptr || count <= 0) return {};
  // Exports write the slots while this runs: each field is read once,
  // atomically, so a snapshot may mix moments but never holds a torn value.
  std::vector<ExportProgressSlot> slots(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    export_progress_t& slot = table[i];
    // atomic_ref reads the plain C struct fields atomically without changing their declared type.
    // Relaxed order is used because no ordering between the fields is asked for.
    slots[i].Active = std::atomic_ref<int>(slot.active).load(std::memory_order_relaxed) != 0;
    slots[i].Progress = std::atomic_ref<double>(slot.progress).load(std::memory_order_relaxed);
    slots[i].BytesDone = std::atomic_ref<int64_t>(slot.bytes_done).load(std::memory_order_relaxed);
    slots[i].BytesTotal = std::atomic_ref<int64_t>(slot.bytes_total).load(std::memory_order_relaxed);
  }
  return slots;
}

void NativeBridge::ResetProgressSlots() { photos_reset_progress_slots(); }

Bridge& DefaultBridge() {
  // This function-local static is built on the first call, with thread-safe initialization, and is
  // the one instance for the process.
  static NativeBridge bridge;
  return bridge;
}

}  // namespace keepframe
