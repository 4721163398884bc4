#include "photos/documents.h"

namespace keepframe {

Result<void> readJson(const JsonValue& v, AlbumsResponse& out) {
  return JsonObjectReader(v).read("albums", out.albums).finish();
}

Result<void> readJson(const JsonValue& v, AssetsResponse& out) {
  return JsonObjectReader(v).read("assets", out.assets).read("total", out.total).finish();
}

Result<void> readJson(const JsonValue& v, TreeResponse& out) {
  return JsonObjectReader(v).read("collections", out.collections).finish();
}

Result<void> readJson(const JsonValue& v, PlacemarkResponse& out) {
  return JsonObjectReader(v).read("placemark", out.placemark).read("error", out.error).finish();
}

Result<void> readJson(const JsonValue& v, ErrorResponse& out) {
  return JsonObjectReader(v).read("error", out.error).finish();
}

namespace {

// The error an error document carries, when the text is one: it must read as
// an ErrorResponse with non-empty "error". Anything else is left to the
// listing's own read.
std::optional<Error> documentError(std::string_view text) {
  Result<ErrorResponse> response = decodeJson<ErrorResponse>(text);
  if (!response || response->error.empty()) return std::nullopt;
  return Error{response->error};
}

}  // namespace

Result<std::vector<Album>> ParseAlbumsJSON(std::string_view text) {
  Result<AlbumsResponse> response = decodeJson<AlbumsResponse>(text);
  if (!response) return response.error();
  return std::move(response->albums);
}

Result<AssetList> ParseAssetsJSON(std::string_view text) {
  if (std::optional<Error> error = documentError(text)) return *error;
  Result<AssetsResponse> response = decodeJson<AssetsResponse>(text);
  if (!response) return response.error();
  return AssetList{std::move(response->assets), response->total};
}

Result<std::vector<CollectionNode>> ParseTreeJSON(std::string_view text) {
  if (std::optional<Error> error = documentError(text)) return *error;
  Result<TreeResponse> response = decodeJson<TreeResponse>(text);
  if (!response) return response.error();
  return std::move(response->collections);
}

Result<Placemark> ParsePlacemarkJSON(std::string_view text) {
  Result<PlacemarkResponse> response = decodeJson<PlacemarkResponse>(text);
  if (!response) return response.error();
  if (!response->error.empty()) return Error{response->error};
  return std::move(response->placemark);
}

Result<ExportResult> ParseExportResultJSON(std::string_view text) {
  Result<ExportResultResponse> response = decodeJson<ExportResultResponse>(text);
  if (!response) return response.error();
  if (!response->Error.empty()) return Error{response->Error};
  return std::move(*response);
}

}  // namespace keepframe
