#include "manifest/jsonl/line.h"

#include "base/utf8.h"
#include "manifest/extra_files.h"

namespace keepframe::manifest::jsonl {

EntryView viewOf(const Entry& e) {
  return EntryView{e.ID,   e.Filename, e.Path,       e.Cloud,        e.Checksum,
                   e.Size, e.Exported, e.SourceSize, e.SourceMtime, e.ExtraFiles};
}

Entry entryOf(const EntryView& e) {
  Entry entry{std::string(e.ID), std::string(e.Filename), std::string(e.Path), e.Size, std::string(e.Cloud),
              std::string(e.Checksum), e.Exported, e.SourceSize, e.SourceMtime};
  entry.ExtraFiles.assign(e.ExtraFiles.begin(), e.ExtraFiles.end());
  return entry;
}

std::string encodeLine(const Entry& e) { return encodeLine(viewOf(e)); }

std::string encodeLine(const EntryView& e) {
  JsonWriter w;
  w.beginObject();
  w.field("id", e.ID);
  w.field("filename", e.Filename);
  w.fieldOmitEmpty("path", e.Path);
  w.field("size", e.Size);
  w.field("cloud", e.Cloud);
  w.fieldOmitEmpty("checksum", e.Checksum);
  w.field("exported", e.Exported);
  w.fieldOmitEmpty("source_size", e.SourceSize);
  w.fieldOmitEmpty("source_mtime", e.SourceMtime);
  if (!e.ExtraFiles.empty()) {
    w.key("extra_files").beginArray();
    for (const ExtraFile& f : e.ExtraFiles) w.value(f);
    w.endArray();
  }
  w.endObject();
  std::string line = w.take();
  line.push_back('\n');
  return line;
}

namespace {

// Whether `key` equals the lower-case ASCII `name` under simple case
// folding: ASCII letters in either case, plus the two non-ASCII characters
// that fold to ASCII letters ("ſ" to s, the Kelvin sign to k).
bool keyIs(std::string_view key, std::string_view name) {
  size_t i = 0;
  for (char want : name) {
    if (i >= key.size()) return false;
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == want) {
      ++i;
    } else if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == key.size();
}

// Reads `v` into `out` unless it is null (which leaves `out` as it was).
Result<void> readUnlessNull(const JsonValue& v, std::string_view& out) {
  if (v.isNull()) return {};
  auto text = v.getString();
  if (!text) return text.error();
  out = *text;
  return {};
}

Result<void> readUnlessNull(const JsonValue& v, int64_t& out) {
  if (v.isNull()) return {};
  return readJson(v, out);
}

// The first letter of a key, folded as keyIs does, to pick the candidates.
char firstLetter(std::string_view key) {
  if (key.substr(0, 2) == "\xC5\xBF") return 's';
  char c = key.empty() ? 0 : key[0];
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The decoded extra files of the line being read; the view points at them.
Result<void> readExtraFiles(const JsonValue& v, EntryView& e, std::vector<ExtraFile>& extraFiles) {
  if (v.isNull()) return {};
  if (v.kind() != JsonValue::Kind::Array) return Error{"extra_files is not a list"};
  if (auto read = readJson(v, extraFiles); !read) return read;
  e.ExtraFiles = extraFiles;
  return {};
}

Result<void> readField(std::string_view key, const JsonValue& v, EntryView& e, std::vector<ExtraFile>& extraFiles) {
  switch (firstLetter(key)) {
    case 'i': if (keyIs(key, "id")) return readUnlessNull(v, e.ID); break;
    case 'f': if (keyIs(key, "filename")) return readUnlessNull(v, e.Filename); break;
    case 'p': if (keyIs(key, "path")) return readUnlessNull(v, e.Path); break;
    case 's':
      if (keyIs(key, "size")) return readUnlessNull(v, e.Size);
      if (keyIs(key, "source_size")) return readUnlessNull(v, e.SourceSize);
      if (keyIs(key, "source_mtime")) return readUnlessNull(v, e.SourceMtime);
      break;
    case 'c':
      if (keyIs(key, "cloud")) return readUnlessNull(v, e.Cloud);
      if (keyIs(key, "checksum")) return readUnlessNull(v, e.Checksum);
      break;
    case 'e':
      if (keyIs(key, "exported")) return readUnlessNull(v, e.Exported);
      if (keyIs(key, "extra_files")) return readExtraFiles(v, e, extraFiles);
      break;
  }
  return {};
}

std::optional<EntryView> decodeObject(const JsonValue& root, std::vector<ExtraFile>& extraFiles) {
  if (root.kind() != JsonValue::Kind::Object) return std::nullopt;
  EntryView e;
  extraFiles.clear();
  auto r = root.forEachField(
      [&](std::string_view key, const JsonValue& v) { return readField(key, v, e, extraFiles); });
  if (!r || e.ID.empty()) return std::nullopt;
  if (e.Path.empty()) e.Path = e.Filename;
  return e;
}

// Each byte that is not part of valid UTF-8 becomes U+FFFD.
std::string replaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  while (!text.empty()) {
    Utf8Rune rune = decodeUtf8(text);
    if (rune.valid) {
      out.append(text.substr(0, rune.size));
    } else {
      appendUtf8(out, 0xFFFD);
    }
    text.remove_prefix(rune.size);
  }
  return out;
}

}  // namespace

std::optional<EntryView> decodeLine(JsonParser& parser, std::string_view line, std::vector<ExtraFile>& extraFiles) {
  if (auto root = parser.parse(line)) return decodeObject(*root, extraFiles);
  // A hand-edited line may carry bytes that are not UTF-8 inside its texts;
  // read them as U+FFFD rather than losing the entry.
  if (isValidUtf8(line)) return std::nullopt;
  std::string mended = replaceInvalidUtf8(line);
  if (auto root = parser.parse(mended)) return decodeObject(*root, extraFiles);
  return std::nullopt;
}

}  // namespace keepframe::manifest::jsonl
