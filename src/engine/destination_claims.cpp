#include "engine/destination_claims.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/file_names.h"
#include "base/paths.h"
#include "base/preview_names.h"

namespace keepframe {
namespace {

// Whether `name` is `filename` behind an index prefix: four or more digits
// and "_".
bool isCollisionNameOf(std::string_view name, std::string_view filename) {
  return name.size() > filename.size() && name.ends_with(filename) &&
         indexPrefixLength(name) == name.size() - filename.size();
}

}  // namespace

std::string collisionName(const std::string& filename, int64_t index) {
  return fitFileName(fmt::format("{:04}_{}", index, filename));
}

void DestinationClaims::record(const std::string& path, const std::string& assetID) {
  std::lock_guard lock(mu_);
  recordLocked(paths::clean(path), assetID);
}

void DestinationClaims::recordEntries(const std::string& root, const manifest::EntryMap& entries) {
  std::lock_guard lock(mu_);
  for (const auto& [id, entry] : entries) {
    recordLocked(paths::join({root, entry.Path.empty() ? entry.Filename : entry.Path}), id);
    for (const manifest::ExtraFile& extra : entry.ExtraFiles) recordLocked(paths::join({root, extra.Path}), id);
  }
}

void DestinationClaims::recordLocked(const std::string& path, const std::string& assetID) {
  auto [it, inserted] = owners_.try_emplace(path, assetID);
  if (!inserted) {
    if (it->second == assetID) return;
    auto& previous = held_[it->second];
    previous.erase(std::remove(previous.begin(), previous.end(), path), previous.end());
    it->second = assetID;
  }
  held_[assetID].push_back(path);
}

bool DestinationClaims::takenByOther(const std::string& path, const std::string& assetID) const {
  auto it = owners_.find(path);
  return it != owners_.end() && it->second != assetID;
}

Result<DestinationClaims::Claim> DestinationClaims::claim(const std::string& dir, const std::string& filename,
                                                          const std::string& assetID, int64_t index) {
  std::lock_guard lock(mu_);
  std::string cleanDir = paths::clean(dir);
  std::string plain = paths::join({cleanDir, filename});
  std::string chosen = plain;
  if (takenByOther(plain, assetID)) {
    chosen.clear();
    if (auto held = held_.find(assetID); held != held_.end()) {
      for (const std::string& path : held->second) {
        if (paths::dir(path) == cleanDir && isCollisionNameOf(paths::base(path), filename)) {
          chosen = path;
          break;
        }
      }
    }
    if (chosen.empty()) chosen = paths::join({cleanDir, collisionName(filename, index)});
    if (takenByOther(chosen, assetID)) {
      return errorf("cannot place {}: {} and {} belong to other assets", filename, plain, chosen);
    }
  }
  bool fresh = !owners_.contains(chosen);
  recordLocked(chosen, assetID);
  return Claim{chosen, fresh};
}

void DestinationClaims::release(const Claim& claim, const std::string& assetID) {
  if (!claim.fresh) return;
  std::lock_guard lock(mu_);
  auto it = owners_.find(claim.path);
  if (it == owners_.end() || it->second != assetID) return;
  owners_.erase(it);
  auto& held = held_[assetID];
  held.erase(std::remove(held.begin(), held.end(), claim.path), held.end());
}

std::string DestinationClaims::ownerOf(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = owners_.find(paths::clean(path));
  return it == owners_.end() ? "" : it->second;
}

}  // namespace keepframe
