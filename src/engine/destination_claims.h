#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "manifest/types.h"

namespace keepframe {

// Which asset each file of a backup belongs to, so that placing one asset's
// file never replaces another's. Originals keep their library names, and two
// assets of one album can share one (IMG_0001.JPG from two cameras).
//
// A run seeds it from the manifest and every placement claims its path.
// Files it knows nothing about are not protected: without a record there is
// no telling a stranger's file from this asset's own earlier one.
// Thread-safe: parallel workers claim through one instance.
class DestinationClaims {
 public:
  // Records that `path` holds `assetID`'s file.
  void record(const std::string& path, const std::string& assetID);
  // Records every manifest entry: the entry's path (its file name when the
  // path is empty) below `root`, and the paths of its extra files.
  void recordEntries(const std::string& root, const manifest::EntryMap& entries);

  struct Claim {
    std::string path;
    bool fresh = false;  // newly claimed by this call (release on failure)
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
  std::unordered_map<std::string, std::string> owners_;              // cleaned path -> asset ID
  std::unordered_map<std::string, std::vector<std::string>> held_;  // asset ID -> its paths
};

// "0005_IMG_0001.JPG": the file name prefixed with the index, at least four
// digits, as the bridge names a file whose plain name is taken; shortened
// (fitFileName) when the prefix takes it past the name limit.
std::string collisionName(const std::string& filename, int64_t index);

}  // namespace keepframe
