#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

// The backup's list of failed assets, failures.jsonl: one record per asset,
// keyed by asset ID. Read here by the maintenance commands; the export
// commands above also rewrite it.
namespace keepframe {

// What the failed export was to make: "originals", or "previews" with the
// preview's size, quality and format. Empty in records written before the
// list said so; a retry then goes by the backup's own kind.
struct ExportKind {
  std::string Mode;
  int64_t PreviewSize = 0;
  int64_t PreviewQuality = 0;
  std::string PreviewFormat;

  bool operator==(const ExportKind&) const = default;
};

inline constexpr const char* kOriginalsMode = "originals";
inline constexpr const char* kPreviewsMode = "previews";

struct failureEntry {
  std::string ID;
  std::string Filename;
  std::string Album;
  std::string Path;
  std::string Error;
  int64_t FailedAt = 0;
  int64_t Attempts = 0;
  ExportKind Kind{};

  bool operator==(const failureEntry&) const = default;
};

void writeJson(JsonWriter& w, const failureEntry& v);
// Keys match without regard to letter case; unknown keys are ignored.
Result<void> readJson(const JsonValue& v, failureEntry& out);

// ID -> record; iteration is in byte order of the IDs, the order of the file.
using FailureMap = std::map<std::string, failureEntry>;

// dir/failures.jsonl
std::string failuresPath(const std::string& dir);

// The failure list of `dir`. A missing or unreadable file is an empty list;
// undecodable lines and records without ID are skipped; a later line
// replaces an earlier one with the same ID.
FailureMap loadFailures(const std::string& dir);
// The records of a failure list's text, by the same rules.
FailureMap parseFailures(std::string_view content);

}  // namespace keepframe
