#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "manifest/types.h"

// How an entry's extra files are written: one JSON array of objects with
// "path", "size", and "checksum", "source_size" and "source_mtime" (each
// left out when empty), the value of the
// JSON-lines key "extra_files" and the text of the SQLite column of that
// name. Readers that know nothing of it still read the entry.
namespace keepframe::manifest {

void writeJson(JsonWriter& w, const ExtraFile& f);
// Each item must be an object with a non-empty "path"; a value of the wrong
// type is an error, so the entry is counted unreadable rather than read
// without the files it records.
Result<void> readJson(const JsonValue& v, ExtraFile& out);

// The array as compact JSON text; "" when there are none.
std::string encodeExtraFiles(const std::vector<ExtraFile>& files);
// The inverse; "" reads as none.
Result<std::vector<ExtraFile>> decodeExtraFiles(std::string_view text);

// One file an entry records.
struct RecordedFile {
  std::string_view path;
  int64_t size = 0;
  std::string_view checksum;
};
// Every file of `e`: its main file (Path, or Filename when Path is empty)
// first, then its extra files; files without a path are left out. The views
// point into `e`.
std::vector<RecordedFile> recordedFiles(const Entry& e);

}  // namespace keepframe::manifest
