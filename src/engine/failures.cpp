#include "engine/failures.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/fs.h"
#include "base/paths.h"
#include "base/text.h"

namespace keepframe {
namespace {

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Writes the records to a new file beside the list and renames it into place.
Result<void> replaceList(const std::string& dir, const failureMap& failures) {
  auto tmp = fs::createTempFunc(dir, ".failures.jsonl-*");
  if (!tmp) return tmp.error();
  auto write = [&]() -> Result<void> {
    auto file = fs::openFileFunc(*tmp, O_WRONLY | O_TRUNC, 0644);
    if (!file) return file.error();
    // Temporary files are private; the list is readable like any backup file.
    if (::fchmod(file->fd(), 0644) != 0) return sysError("chmod", *tmp, errno);
    std::string content;
    for (const auto& [id, entry] : failures) content += encodeJsonLine(entry);
    if (auto r = file->write(content); !r) return r;
    if (auto r = file->sync(); !r) return r;
    if (auto r = file->close(); !r) return r;
    return fs::renameFunc(*tmp, failuresPath(dir));
  };
  auto written = write();
  if (!written) (void)fs::removeFile(*tmp);
  return written;
}

}  // namespace

void writeJson(JsonWriter& w, const failureEntry& e) {
  w.beginObject()
      .field("id", e.ID)
      .field("filename", e.Filename)
      .field("album", e.Album)
      .field("path", e.Path)
      .field("error", e.Error)
      .field("failed_at", e.FailedAt)
      .field("attempts", e.Attempts)
      .endObject();
}

Result<void> readJson(const JsonValue& v, failureEntry& out) {
  if (v.kind() != JsonValue::Kind::Object) return Error{"failure record is not an object"};
  return v.forEachField([&](std::string_view key, const JsonValue& value) -> Result<void> {
    if (value.isNull()) return {};
    if (equalFoldAscii(key, "id")) return readJson(value, out.ID);
    if (equalFoldAscii(key, "filename")) return readJson(value, out.Filename);
    if (equalFoldAscii(key, "album")) return readJson(value, out.Album);
    if (equalFoldAscii(key, "path")) return readJson(value, out.Path);
    if (equalFoldAscii(key, "error")) return readJson(value, out.Error);
    if (equalFoldAscii(key, "failed_at")) return readJson(value, out.FailedAt);
    if (equalFoldAscii(key, "attempts")) return readJson(value, out.Attempts);
    return {};
  });
}

std::string failuresPath(const std::string& dir) { return paths::join({dir, "failures.jsonl"}); }

failureMap loadFailures(const std::string& dir) {
  failureMap failures;
  auto content = fs::readFile(failuresPath(dir));
  if (!content) return failures;
  JsonParser parser;
  for (std::string_view line : nonBlankLines(*content)) {
    auto parsed = parser.parse(line);
    if (!parsed) continue;
    failureEntry entry;
    if (!readJson(*parsed, entry) || entry.ID.empty()) continue;
    failures[entry.ID] = std::move(entry);
  }
  return failures;
}

Result<void> saveFailures(const std::string& dir, const failureMap& failures) {
  if (auto made = fs::mkdirAll(dir, 0755); !made) return made;
  return replaceList(dir, failures);
}

void appendFailure(const std::string& dir, const pendingAsset& pa, const Error& err) {
  std::string root = pa.root.empty() ? dir : pa.root;
  failureMap failures = loadFailures(root);
  failureEntry& entry = failures[pa.asset.ID];
  entry.ID = pa.asset.ID;
  entry.Filename = pa.asset.Filename;
  entry.Album = pa.album;
  entry.Path = pa.path;
  entry.Error = err.message;
  entry.FailedAt = static_cast<int64_t>(std::time(nullptr));
  entry.Attempts += 1;
  (void)saveFailures(root, failures);
}

}  // namespace keepframe
