#include "manifest/types.h"

#include <ctime>

#include "base/fs.h"

namespace keepframe::manifest {

void writeJson(JsonWriter& w, const LogEntry& e) {
  w.beginObject();
  w.field("ts", e.Timestamp);
  w.field("level", e.Level);
  w.field("event", e.Event);
  w.fieldOmitEmpty("asset_id", e.AssetID);
  w.fieldOmitEmpty("album", e.Album);
  w.fieldOmitEmpty("filename", e.Filename);
  w.fieldOmitEmpty("size", e.Size);
  w.fieldOmitEmpty("cloud", e.Cloud);
  w.fieldOmitEmpty("duration_ms", e.DurationMs);
  w.fieldOmitEmpty("message", e.Message);
  w.endObject();
}

std::optional<Entry> Manifest::Find(std::string_view id) {
  EntryMap entries = Entries();
  auto found = entries.find(id);
  if (found == entries.end()) return std::nullopt;
  return std::move(found->second);
}

Entry NewEntry(std::string id, std::string filename, std::string path, int64_t size, std::string cloud) {
  Entry e;
  e.ID = std::move(id);
  e.Path = path.empty() ? filename : std::move(path);
  e.Filename = std::move(filename);
  e.Size = size;
  e.Cloud = std::move(cloud);
  e.Exported = static_cast<int64_t>(std::time(nullptr));
  return e;
}

Entry entryWithChecksum(std::string id, std::string filename, std::string path, int64_t size,
                           std::string cloud, std::string checksum) {
  Entry e = NewEntry(std::move(id), std::move(filename), std::move(path), size, std::move(cloud));
  e.Checksum = std::move(checksum);
  return e;
}

}  // namespace keepframe::manifest
