/*
 * Converts an entry's extra-file list to and from JSON text and lists every file an entry records.
 * An empty list encodes as "" and "" decodes back as an empty list. Each thread keeps one parser,
 * which it reuses across calls.
 */
#include "manifest/extra_files.h"

namespace keepframe::manifest {

void writeJson(JsonWriter& w, const ExtraFile& f) {
  w.beginObject();
  w.field("path", f.Path);
  w.field("size", f.Size);
  w.fieldOmitEmpty("checksum", f.Checksum);
  w.fieldOmitEmpty("source_size", f.SourceSize);
  w.fieldOmitEmpty("source_mtime", f.SourceMtime);
  w.endObject();
}

Result<void> readJson(const JsonValue& v, ExtraFile& out) {
  // The kind is checked first, before any field is read.
  if (v.kind() != JsonValue::Kind::Object) return Error{"an extra file is not an object"};
  auto read = JsonObjectReader(v)
                  .read("path", out.Path)
                  .read("size", out.Size)
                  .read("checksum", out.Checksum)
                  .read("source_size", out.SourceSize)
                  .read("source_mtime", out.SourceMtime)
                  .finish();
  // A field that fails to read is reported before the path check.
  if (!read) return read;
  if (out.Path.empty()) return Error{"an extra file has no path"};
  return {};
}

std::string encodeExtraFiles(const std::vector<ExtraFile>& files) {
  if (files.empty()) return "";
  return encodeJson(files);
}

Result<std::vector<ExtraFile>> decodeExtraFiles(std::string_view text) {
  std::vector<ExtraFile> files;
  if (text.empty()) return files;
  thread_local JsonParser parser;  // one per thread: a table's rows are read one after another
  auto parsed = parser.parse(text);
  if (!parsed) return parsed.error();
  // Text that parses but is not an array is rejected here.
  if (parsed->kind() != JsonValue::Kind::Array) return Error{"extra files are not a list"};
  if (auto read = readJson(*parsed, files); !read) return read.error();
  return files;
}

std::vector<RecordedFile> recordedFiles(const Entry& e) {
  std::vector<RecordedFile> files;
  files.reserve(1 + e.ExtraFiles.size());
  // Path is preferred over Filename, and the main file always comes first.
  const std::string& path = e.Path.empty() ? e.Filename : e.Path;
  // An entry with neither a path nor a filename yields only its extra files.
  if (!path.empty()) files.push_back({path, e.Size, e.Checksum});
  for (const ExtraFile& f : e.ExtraFiles) {
    if (!f.Path.empty()) files.push_back({f.Path, f.Size, f.Checksum});
  }
  return files;
}

}  // namespace keepframe::manifest
