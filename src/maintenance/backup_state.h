#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "manifest/types.h"
#include "photos/records.h"

// What a backup's manifest says of a library asset: the one test a real run,
// its dry run, diff and status share, so each tells what the real run would
// do.
namespace keepframe {

// What the library says of an asset's file now: its resources' sizes
// together, and its modification time in Unix seconds; 0 for what it does
// not say. Recorded with each entry.
struct SourceStamp {
  int64_t size = 0;
  int64_t mtime = 0;
};
SourceStamp sourceStampOf(const Asset& asset);

// The stamps of the asset's further files, in the order an original export
// places them: every resource after the first that holds something (an
// empty one is never placed). Recorded with the entry's extra files.
std::vector<SourceStamp> furtherFileStamps(const Asset& asset);

// Whether `asset`'s source is no longer what `recorded` was exported from:
// its size or its modification time differs, or, where the entry's extra
// files carry their sources' stamps, one of its further files differs, was
// removed or was added. What the entry did not record (entries made before
// these were) or the library does not say counts as unchanged.
bool sourceChanged(const manifest::Entry& recorded, const Asset& asset);
bool sourceChanged(const SourceStamp& recorded, const Asset& asset);

// The manifest's entry of an asset, or nothing.
using FindRecordedFn = std::function<std::optional<manifest::Entry>(std::string_view id)>;
// `m` and `entries` must outlive the function.
FindRecordedFn findIn(manifest::Manifest& m);
FindRecordedFn findIn(const manifest::EntryMap& entries);
FindRecordedFn findIn(const manifest::Reading& reading);

enum class BackupState {
  fresh,     // not in the backup
  changed,   // in it, but the library's file changed since (see sourceChanged)
  backedUp,  // in it, unchanged
};
// `findRecorded` empty: nothing is recorded.
BackupState backupState(const FindRecordedFn& findRecorded, const Asset& asset);
// "new", "changed" or "backed_up", as the --json outputs write it.
std::string_view backupStateName(BackupState state);

// A library asset and what the backup holds of it, as dry runs and diff
// list it.
struct AssetState {
  std::string ID;
  std::string Album;  // the album's title; empty where one album is asked about
  std::string Filename;
  BackupState State = BackupState::fresh;
};
// {"id", "album" (left out when empty), "filename", "state"}
void writeJson(JsonWriter& w, const AssetState& a);

}  // namespace keepframe
