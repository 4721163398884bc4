#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "engine/placement_note.h"
#include "manifest/types.h"

namespace keepframe {

// Which asset each file of a backup belongs to, so that placing one asset's
// file never replaces another's. Originals keep their library names, and two
// assets of one album can share one (IMG_0001.JPG from two cameras).
//
// A run seeds it from the manifest, takes up what the placement note says an
// earlier run placed, marks every other file in its destinations foreign,
// and every placement claims its path. A foreign file is never replaced,
// unless it holds the very bytes of the asset's file. Each placement is
// noted (when the run keeps a note) before its rename.
// Thread-safe: parallel workers claim through one instance.
class DestinationClaims {
 public:
  // Records that `path` holds `assetID`'s file (foreign no longer).
  void record(const std::string& path, const std::string& assetID);
  // Records every manifest entry: the entry's path (its file name when the
  // path is empty) below `root`, and the paths of its extra files.
  void recordEntries(const std::string& root, const manifest::EntryMap& entries);

  // Records that `path` holds a file of no asset the backup knows of.
  void recordForeign(const std::string& path);
  // Whether `path` was recorded foreign and not taken since.
  bool isForeign(const std::string& path);
  // Gives the foreign `path` to `assetID`: it holds that asset's bytes.
  void takeForeign(const std::string& path, const std::string& assetID);
  // Records that the foreign `path` is named as `assetID`'s file would be
  // (its preview's name, or an original's name and size): it may be that
  // asset's file from a run whose record was lost, proved so only by its
  // bytes.
  void recordLookalike(const std::string& path, const std::string& assetID);
  // The lookalikes of `assetID` that are foreign still.
  std::vector<std::string> lookalikesOf(const std::string& assetID);

  // Holds `earlier`, the placement note of `root` as the run found it, and
  // notes every placement from now on in that note, written through `fs`.
  // Called once, before the run's first placement.
  void keepNote(FileSystem& fs, const std::string& root, std::vector<PlacementRecord> earlier);
  // Whether keepNote was called.
  bool keepsNote() const { return note_ != nullptr; }
  // The lines the note held for `assetID` when the run began, in the order
  // written; none when it held none.
  const std::vector<PlacementRecord>* notedEarlier(const std::string& assetID) const;
  // Notes, when a note is kept, that `staged` is about to be renamed to
  // `target` for `assetID`.
  Result<void> notePlacement(const std::string& assetID, const std::string& staged, const std::string& target,
                             bool extra);

  struct Claim {
    std::string path;
    bool fresh = false;  // newly claimed by this call (release on failure)
    bool besideForeign = false;  // the plain name holds a foreign file, left alone
  };
  // The destination for `assetID`'s file `filename` in `dir`, claimed for it:
  // the plain name unless another asset holds it; else a collision name this
  // asset already holds there ("0005_IMG_0001.JPG"); else the collision name
  // made with `index` ("%04d_" + filename). Fails when that too belongs to
  // another asset.
  Result<Claim> claim(const std::string& dir, const std::string& filename, const std::string& assetID,
                      int64_t index);
  // Gives up a fresh claim whose file could not be placed.
  void release(const Claim& claim, const std::string& assetID);
  // The asset holding `path`, or "" when unknown.
  std::string ownerOf(const std::string& path);

 private:
  bool takenByOther(const std::string& path, const std::string& assetID) const;
  void recordLocked(const std::string& path, const std::string& assetID);

  std::mutex mu_;
  std::unordered_map<std::string, std::string> owners_;                   // cleaned path -> asset ID
  std::unordered_map<std::string, std::vector<std::string>> held_;        // asset ID -> its paths
  std::unordered_set<std::string> foreign_;                               // cleaned paths
  std::unordered_map<std::string, std::vector<std::string>> lookalikes_;  // asset ID -> foreign paths
  std::unique_ptr<PlacementNote> note_;
  std::unordered_map<std::string, std::vector<PlacementRecord>> notedEarlier_;  // asset ID -> its lines
};

// Whether `name` is `filename` behind an index prefix: four or more digits
// and "_".
bool isCollisionNameOf(std::string_view name, std::string_view filename);

// "0005_IMG_0001.JPG": the file name prefixed with the index, at least four
// digits, as the bridge names a file whose plain name is taken; shortened
// (fitFileName) when the prefix takes it past the name limit.
std::string collisionName(const std::string& filename, int64_t index);

}  // namespace keepframe
