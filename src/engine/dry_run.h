#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "engine/selection.h"
#include "maintenance/backup_state.h"

// What a dry run of `export` or `backup-all` tells: the assets the real run
// would export, why each one, and what the run leaves out. It is made from
// the backup's manifest, read without changing anything.
namespace keepframe {

struct DryRunReport {
  std::vector<AssetState> Assets;  // what the real run would export, in its order
  int64_t New = 0;
  int64_t Changed = 0;      // exported again: the library's file changed since its backup
  int64_t BackedUp = 0;     // in the backup and unchanged (export exports them again)
  int64_t BeforeSince = 0;  // left out by --since
  MediaLeftOut LeftOut;
  std::vector<std::string> ExcludedAlbums;  // by --exclude-album
  std::vector<std::string> UnlistedAlbums;  // whose listing failed
};
void writeJson(JsonWriter& w, const DryRunReport& r);

// With `json`, the report as one JSON document on `out` and nothing else;
// otherwise one tab-separated line per asset on `out` (its ID, album when
// `withAlbum`, file name). The counts and what is left out go to `err`.
void printDryRun(const DryRunReport& r, const std::string& outDir, bool json, bool withAlbum, std::ostream& out,
                 std::ostream& err);

}  // namespace keepframe
