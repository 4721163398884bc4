/*
 * Decides whether a library asset is new to a backup, changed since it was backed up, or backed up
 * as it is. backupState looks the asset's entry up through a FindRecordedFn made by one of the
 * findIn adapters, and sourceChanged compares the stamps recorded at export with those the library
 * reports now. A stamp is the summed resource size and the modification time. Where the entry
 * stamped its extra files, each further file is also compared in placement order. A zero on either
 * side means unknown and never counts as a difference.
 */
#include "maintenance/backup_state.h"

#include <algorithm>

#include "base/rfc3339.h"

namespace keepframe {

namespace {

// An absent or unparsable date gives 0, which stampDiffers treats as unknown rather than as a
// change.
int64_t unixSecondsOf(const std::optional<std::string>& date) {
  if (!date) return 0;
  auto parsed = parseRFC3339(*date);
  return parsed ? parsed->unixSeconds : 0;
}

// A stamp no longer what was recorded; what either side does not say is
// taken as unchanged.
bool stampDiffers(const SourceStamp& was, const SourceStamp& is) {
  // Example: recorded size 0 against 5000 now is no difference; 4000 against 5000 is.
  auto differs = [](int64_t a, int64_t b) { return a != 0 && b != 0 && a != b; };
  return differs(was.size, is.size) || differs(was.mtime, is.mtime);
}

// Whether the further files the entry records stamps for are no longer the
// asset's. An entry whose extra files carry no stamp (made before they did)
// is judged by its total size alone.
bool furtherFilesChanged(const std::vector<manifest::ExtraFile>& recorded, const Asset& asset) {
  // When every extra file has size and mtime 0, the entry predates extra-file stamps.
  const bool stamped = std::any_of(recorded.begin(), recorded.end(), [](const manifest::ExtraFile& f) {
    return f.SourceSize != 0 || f.SourceMtime != 0;
  });
  if (!stamped) return false;
  const std::vector<SourceStamp> now = furtherFileStamps(asset);
  if (now.size() != recorded.size()) return true;  // one removed, emptied or added
  // Compared by position, so the recorded order must be the one furtherFileStamps produces.
  for (size_t i = 0; i < now.size(); ++i) {
    if (stampDiffers({recorded[i].SourceSize, recorded[i].SourceMtime}, now[i])) return true;
  }
  return false;
}

}  // namespace

SourceStamp sourceStampOf(const Asset& asset) {
  SourceStamp stamp;
  // The sum covers every resource, further files included, so a change in any of them moves the
  // total.
  for (const AssetResource& resource : asset.Resources) stamp.size += resource.Size;
  stamp.mtime = unixSecondsOf(asset.ModificationDate);
  return stamp;
}

std::vector<SourceStamp> furtherFileStamps(const Asset& asset) {
  std::vector<SourceStamp> stamps;
  // Starts at 1 because the first resource is the main file, which sourceStampOf covers; resources
  // sized [10, 0, 7] give one stamp, for the third.
  for (size_t i = 1; i < asset.Resources.size(); ++i) {
    const AssetResource& resource = asset.Resources[i];
    if (resource.Size != 0) stamps.push_back({resource.Size, unixSecondsOf(resource.ModificationDate)});
  }
  return stamps;
}

bool sourceChanged(const manifest::Entry& recorded, const Asset& asset) {
  return sourceChanged(SourceStamp{recorded.SourceSize, recorded.SourceMtime}, asset) ||
         furtherFilesChanged(recorded.ExtraFiles, asset);
}

bool sourceChanged(const SourceStamp& recorded, const Asset& asset) {
  return stampDiffers(recorded, sourceStampOf(asset));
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
  // An empty function stands for a backup with nothing recorded.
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
  // Reached only for a value outside the enum, such as a cast integer.
  return "new";
}

void writeJson(JsonWriter& w, const AssetState& a) {
  w.beginObject().field("id", a.ID).fieldOmitEmpty("album", a.Album).field("filename", a.Filename);
  w.field("state", backupStateName(a.State)).endObject();
}

}  // namespace keepframe
