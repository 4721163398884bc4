#include "base/json_writer.h"
#include "base/utf8.h"
#include "native/asset_descriptors.h"
#include "native/documents.h"
#include "native/photos_native.h"
#include "platform/photo_library.h"

using namespace keepframe;
using namespace keepframe::native;

namespace {

// Lists every asset of one album, oldest first. The listing has no time-out
// and is not stopped by cancellation; after a cancellation the assets merely
// lack their edit information, because those waits fail at once.
char* listAssets(const char* album_id) {
  if (album_id == nullptr) return json_from_object(make_error_dict("album_id is required"));
  const std::string albumID = album_id;
  if (!isValidUtf8(albumID)) return json_from_object(make_error_dict("invalid UTF-8 in album_id"));

  auto library = platform::photoLibrary();
  const std::vector<platform::Collection> found = library->fetchAssetCollections({albumID});
  if (found.empty()) return json_from_object(make_error_dict("album not found"));
  // An album the library cannot read fails with the library's reason: an
  // empty listing would pass for an album without photos.
  if (const auto& readError = found.front().readError) {
    return json_from_object(make_error_dict(readError->empty() ? "album cannot be read" : *readError));
  }

  platform::AssetFetchOptions options;
  options.order = platform::AssetOrder::CreationDateAscending;
  const std::vector<platform::PhotoAsset> assets = library->fetchAssetsInCollection(found.front(), options);

  JsonWriter w;
  w.beginObject().key("assets").beginArray();
  for (const platform::PhotoAsset& asset : assets) writeAssetObject(*library, asset, w);
  w.endArray().field("total", static_cast<int64_t>(assets.size())).endObject();
  return json_from_object(w);
}

}  // namespace

extern "C" char* photos_list_assets_json(const char* album_id) {
  return documentOrNull([&] { return listAssets(album_id); });
}
