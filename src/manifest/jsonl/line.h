#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "manifest/types.h"

namespace keepframe::manifest::jsonl {

// The fields of one entry, its texts owned elsewhere.
struct EntryView {
  std::string_view ID, Filename, Path, Cloud, Checksum;
  int64_t Size = 0;
  int64_t Exported = 0;
  int64_t SourceSize = 0;
  int64_t SourceMtime = 0;
  std::span<const ExtraFile> ExtraFiles{};
};

EntryView viewOf(const Entry& e);
// The entry the view shows, its texts copied.
Entry entryOf(const EntryView& e);

// Decodes one trimmed, non-blank line of downloads.jsonl. Keys match without
// regard to letter case and unknown keys are ignored; the line is unusable
// (nullopt) when it is not one JSON object, a known key holds a value of the
// wrong type, or "id" is missing or empty. A missing "path" becomes the
// file name. The texts of the view belong to `parser` and stay valid until
// it parses again; its extra files are decoded into `extraFiles`, which
// must outlive the view.
std::optional<EntryView> decodeLine(JsonParser& parser, std::string_view line, std::vector<ExtraFile>& extraFiles);

// The line written for `e`: keys "id", "filename", "path" (omitted when
// empty), "size", "cloud", "checksum" (omitted when empty), "exported",
// "source_size" and "source_mtime" (omitted when 0), "extra_files" (omitted
// when there are none), then "\n".
std::string encodeLine(const Entry& e);

// The line of downloads.jsonl for `e` (see encodeLine of an Entry).
std::string encodeLine(const EntryView& e);

}  // namespace keepframe::manifest::jsonl
