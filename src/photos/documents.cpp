/*
 * Parses the native bridge's JSON documents into the records the Bridge returns. Each document is
 * first read through JsonObjectReader into a private response struct, then moved into its record
 * type. Asset and tree listings go through decodeListing, which looks for an error document before
 * the listing. Albums, placemarks and export results go through decodeJson; the last two check
 * their own error text only after a successful read.
 */
#include "photos/documents.h"

namespace keepframe {
namespace {

// The documents as they are read, before they become records.
struct AlbumsResponse {
  std::vector<Album> albums;
};

struct AssetsResponse {
  std::vector<Asset> assets;
  int64_t total = 0;
};

struct TreeResponse {
  std::vector<CollectionNode> collections;
  std::vector<std::string> skippedBackups;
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

Result<void> readJson(const JsonValue& v, AlbumsResponse& out) {
  return JsonObjectReader(v).read("albums", out.albums).finish();
}

Result<void> readJson(const JsonValue& v, AssetsResponse& out) {
  return JsonObjectReader(v).read("assets", out.assets).read("total", out.total).finish();
}

Result<void> readJson(const JsonValue& v, TreeResponse& out) {
  return JsonObjectReader(v).read("collections", out.collections).read("skippedBackups", out.skippedBackups).finish();
}

Result<void> readJson(const JsonValue& v, PlacemarkResponse& out) {
  return JsonObjectReader(v).read("placemark", out.placemark).read("error", out.error).finish();
}

Result<void> readJson(const JsonValue& v, ErrorResponse& out) {
  return JsonObjectReader(v).read("error", out.error).finish();
}

// A listing document: an error document (one that reads as an ErrorResponse
// with non-empty "error") is that error; anything else must read as Response.
// The text is parsed once for both readings.
template <typename Response>
Result<Response> decodeListing(std::string_view text) {
  JsonParser parser;
  auto parsed = parser.parse(text);
  if (!parsed) return parsed.error();
  // The error form is tried first, so a document with a non-empty "error" fails with that text
  // even when it also holds a valid listing. If the document does not read as an error, or its
  // error is empty, the same parsed value is read as Response, and a failure there carries the
  // reader's message.
  if (ErrorResponse failure; readJson(*parsed, failure) && !failure.error.empty()) return Error{failure.error};
  Response response;
  if (auto read = readJson(*parsed, response); !read) return read.error();
  return response;
}

}  // namespace

Result<std::vector<Album>> ParseAlbumsJSON(std::string_view text) {
  Result<AlbumsResponse> response = decodeJson<AlbumsResponse>(text);
  if (!response) return response.error();
  return std::move(response->albums);
}

Result<AssetList> ParseAssetsJSON(std::string_view text) {
  Result<AssetsResponse> response = decodeListing<AssetsResponse>(text);
  if (!response) return response.error();
  // total is copied as given and is not compared with the number of assets read.
  return AssetList{std::move(response->assets), response->total};
}

Result<CollectionTree> ParseTreeJSON(std::string_view text) {
  Result<TreeResponse> response = decodeListing<TreeResponse>(text);
  if (!response) return response.error();
  return CollectionTree{std::move(response->collections), std::move(response->skippedBackups)};
}

Result<Placemark> ParsePlacemarkJSON(std::string_view text) {
  Result<PlacemarkResponse> response = decodeJson<PlacemarkResponse>(text);
  if (!response) return response.error();
  // This check runs only after a successful read, so a document whose shape does not match reports
  // the reader's message, not its own error text.
  if (!response->error.empty()) return Error{response->error};
  return std::move(response->placemark);
}

Result<ExportResult> ParseExportResultJSON(std::string_view text) {
  Result<ExportResultResponse> response = decodeJson<ExportResultResponse>(text);
  if (!response) return response.error();
  // Error is one of ExportResult's own top-level keys. When it is non-empty, the whole result is
  // dropped, including any other fields read beside it.
  if (!response->Error.empty()) return Error{response->Error};
  return std::move(*response);
}

}  // namespace keepframe
