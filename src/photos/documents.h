#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "photos/bridge.h"
#include "photos/records.h"

// The JSON documents the native bridge returns, and their parsers. An error
// document's text becomes the error unchanged; a document that is not JSON
// of the expected shape fails with the JSON reader's own message.
namespace keepframe {

struct AlbumsResponse {
  std::vector<Album> albums;
};

struct AssetsResponse {
  std::vector<Asset> assets;
  int64_t total = 0;
};

struct TreeResponse {
  std::vector<CollectionNode> collections;
};

struct PlacemarkResponse {
  Placemark placemark;
  std::string error;
};

struct ErrorResponse {
  std::string error;
};

// The export result document carries the ExportResult keys at its top level.
using ExportResultResponse = ExportResult;

Result<void> readJson(const JsonValue& v, AlbumsResponse& out);
Result<void> readJson(const JsonValue& v, AssetsResponse& out);
Result<void> readJson(const JsonValue& v, TreeResponse& out);
Result<void> readJson(const JsonValue& v, PlacemarkResponse& out);
Result<void> readJson(const JsonValue& v, ErrorResponse& out);

// The albums document has no error form: an "error" key in it is ignored.
Result<std::vector<Album>> ParseAlbumsJSON(std::string_view text);
// An error document (non-empty "error") wins over any listing beside it.
Result<AssetList> ParseAssetsJSON(std::string_view text);
Result<std::vector<CollectionNode>> ParseTreeJSON(std::string_view text);
// A non-empty "error" is the failure; the other keys are dropped.
Result<Placemark> ParsePlacemarkJSON(std::string_view text);
Result<ExportResult> ParseExportResultJSON(std::string_view text);

}  // namespace keepframe
