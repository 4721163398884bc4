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

// The albums document has no error form: an "error" key in it is ignored.
Result<std::vector<Album>> ParseAlbumsJSON(std::string_view text);
// An error document (non-empty "error") wins over any listing beside it.
Result<AssetList> ParseAssetsJSON(std::string_view text);
Result<CollectionTree> ParseTreeJSON(std::string_view text);
// A non-empty "error" is the failure; the other keys are dropped.
Result<Placemark> ParsePlacemarkJSON(std::string_view text);
Result<ExportResult> ParseExportResultJSON(std::string_view text);

}  // namespace keepframe
