#include "maintenance/backup_state.h"

#include "base/rfc3339.h"

namespace keepframe {

SourceStamp sourceStampOf(const Asset& asset) {
  SourceStamp stamp;
  for (const AssetResource& resource : asset.Resources) stamp.size += resource.Size;
  if (asset.ModificationDate) {
    if (auto modified = parseRFC3339(*asset.ModificationDate)) stamp.mtime = modified->unixSeconds;
  }
  return stamp;
}

bool sourceChanged(const manifest::Entry& recorded, const Asset& asset) {
  return sourceChanged(SourceStamp{recorded.SourceSize, recorded.SourceMtime}, asset);
}

bool sourceChanged(const SourceStamp& recorded, const Asset& asset) {
  const SourceStamp now = sourceStampOf(asset);
  auto differs = [](int64_t was, int64_t is) { return was != 0 && is != 0 && was != is; };
  return differs(recorded.size, now.size) || differs(recorded.mtime, now.mtime);
}

FindRecordedFn findIn(manifest::Manifest& m) {
  return [&m](std::string_view id) { return m.Find(id); };
}

FindRecordedFn findIn(const manifest::EntryMap& entries) {
  return [&entries](std::string_view id) -> std::optional<manifest::Entry> {
    auto it = entries.find(id);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  };
}

FindRecordedFn findIn(const manifest::Reading& reading) {
  return [&reading](std::string_view id) { return reading.find(id); };
}

BackupState backupState(const FindRecordedFn& findRecorded, const Asset& asset) {
  if (!findRecorded) return BackupState::fresh;
  std::optional<manifest::Entry> recorded = findRecorded(asset.ID);
  if (!recorded) return BackupState::fresh;
  return sourceChanged(*recorded, asset) ? BackupState::changed : BackupState::backedUp;
}

std::string_view backupStateName(BackupState state) {
  switch (state) {
    case BackupState::fresh:
      return "new";
    case BackupState::changed:
      return "changed";
    case BackupState::backedUp:
      return "backed_up";
  }
  return "new";
}

void writeJson(JsonWriter& w, const AssetState& a) {
  w.beginObject().field("id", a.ID).fieldOmitEmpty("album", a.Album).field("filename", a.Filename);
  w.field("state", backupStateName(a.State)).endObject();
}

}  // namespace keepframe
