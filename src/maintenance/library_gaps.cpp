/*
 * Walks every album of the library and checks each distinct asset against the manifest's entries,
 * collecting those not backed up. Albums whose listing fails are collected as well.
 */
#include "maintenance/library_gaps.h"

#include <unordered_set>

namespace keepframe {

Result<LibraryGaps> findLibraryGaps(Bridge& bridge, const manifest::Reading& entries) {
  auto albums = bridge.ListAlbums();
  if (!albums) return albums.error();
  const FindRecordedFn findRecorded = findIn(entries);
  LibraryGaps gaps;
  // An asset in several albums is one photo to back up.
  std::unordered_set<std::string> seen;
  for (const Album& album : *albums) {
    // Checked before each album is listed, so a cancel stops between albums and the partial gaps
    // are discarded.
    if (bridge.IsCancelled()) return Error{"cancelled"};
    auto listed = bridge.ListAssets(album.ID);
    if (!listed) {
      gaps.unlistedAlbums.push_back(album.Title + ": " + listed.error().message);
      continue;
    }
    for (const Asset& asset : listed->assets) {
      if (!seen.insert(asset.ID).second) continue;
      ++gaps.assets;
      const BackupState state = backupState(findRecorded, asset);
      if (state != BackupState::backedUp) gaps.missing.push_back({asset.ID, album.Title, asset.Filename, state});
    }
  }
  return gaps;
}

}  // namespace keepframe
