/*
 * Reads and writes the backup's failure list, one JSON object per line keyed by asset ID.
 * writeJson emits a record under fixed lower-case keys and drops the export-kind fields when they
 * are empty. readJson reads the same keys back in any letter case. loadFailures reads the file at
 * failuresPath and hands its text to parseFailures, which decodes it line by line and keeps one
 * record per ID.
 */
#include "maintenance/failure_list.h"

#include "base/backup_names.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/text.h"

namespace keepframe {

namespace {

// Folds only the bytes A to Z, so "ID" and "Id" both become "id"; every other byte, including
// those of multi-byte UTF-8 characters, passes through unchanged.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

void writeJson(JsonWriter& w, const failureEntry& v) {
  w.beginObject()
      .field("id", v.ID)
      .field("filename", v.Filename)
      .field("album", v.Album)
      .field("path", v.Path)
      .field("error", v.Error)
      .field("failed_at", v.FailedAt)
      .field("attempts", v.Attempts)
      .fieldOmitEmpty("mode", v.Kind.Mode)
      .fieldOmitEmpty("preview_size", v.Kind.PreviewSize)
      .fieldOmitEmpty("preview_quality", v.Kind.PreviewQuality)
      .fieldOmitEmpty("preview_format", v.Kind.PreviewFormat)
      .endObject();
}

Result<void> readJson(const JsonValue& v, failureEntry& out) {
  return v.forEachField([&](std::string_view key, const JsonValue& field) -> Result<void> {
    // A null field leaves the record's default in place, so an explicit null reads the same as an
    // absent key.
    if (field.isNull()) return {};
    std::string name = asciiLower(key);
    if (name == "id") return readJson(field, out.ID);
    if (name == "filename") return readJson(field, out.Filename);
    if (name == "album") return readJson(field, out.Album);
    if (name == "path") return readJson(field, out.Path);
    if (name == "error") return readJson(field, out.Error);
    if (name == "failed_at") return readJson(field, out.FailedAt);
    if (name == "attempts") return readJson(field, out.Attempts);
    if (name == "mode") return readJson(field, out.Kind.Mode);
    if (name == "preview_size") return readJson(field, out.Kind.PreviewSize);
    if (name == "preview_quality") return readJson(field, out.Kind.PreviewQuality);
    if (name == "preview_format") return readJson(field, out.Kind.PreviewFormat);
    return {};
  });
}

std::string failuresPath(const std::string& dir) { return paths::join({dir, kFailureListName}); }

FailureMap loadFailures(const std::string& dir) {
  auto content = fs::readFile(failuresPath(dir));
  if (!content) return {};
  return parseFailures(*content);
}

FailureMap parseFailures(std::string_view content) {
  FailureMap failures;
  JsonParser parser;
  for (std::string_view line : nonBlankLines(content)) {
    auto parsed = parser.parse(line);
    // The one parser is reused for every line, and a line it rejects is dropped without stopping
    // the rest.
    if (!parsed) continue;
    failureEntry entry;
    // A field of the wrong type makes readJson fail, and the whole record is dropped rather than
    // kept half filled.
    if (!readJson(*parsed, entry) || entry.ID.empty()) continue;
    // Assignment rather than emplace is what lets a later line with the same ID win.
    failures[entry.ID] = std::move(entry);
  }
  return failures;
}

}  // namespace keepframe
