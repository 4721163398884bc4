#pragma once

#include <optional>
#include <string_view>

#include "base/json_reader.h"
#include "manifest/jsonl/entry_table.h"

namespace keepframe::manifest::jsonl {

// Decodes one trimmed, non-blank line of downloads.jsonl. Keys match without
// regard to letter case and unknown keys are ignored; the line is unusable
// (nullopt) when it is not one JSON object, a known key holds a value of the
// wrong type, or "id" is missing or empty. A missing "path" becomes the
// file name. The texts of the view belong to `parser` and stay valid until
// it parses again.
// The line of downloads.jsonl for `e` (see encodeLine of an Entry).
std::string encodeLine(const EntryView& e);

std::optional<EntryView> decodeLine(JsonParser& parser, std::string_view line);

}  // namespace keepframe::manifest::jsonl
