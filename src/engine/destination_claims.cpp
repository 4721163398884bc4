/*
 * Keeps, under one mutex, which asset owns each destination path of the backup. owners_ maps a
 * cleaned path to an asset ID, held_ is the reverse list per asset, and foreign_ holds paths of
 * files that are not the backup's own. record and recordEntries fill owners_ from placements and
 * the manifest. claim() then hands out either the plain name or a numbered collision name, and
 * release() undoes a claim that created a new owner. A PlacementNote, once keepNote sets one,
 * takes each placement through notePlacement.
 */
#include "engine/destination_claims.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/file_names.h"
#include "base/paths.h"
#include "base/preview_names.h"

namespace keepframe {

// The name must be longer than `filename`, end with it, and the whole part before it must be an
// index prefix as indexPrefixLength reads it.
bool isCollisionNameOf(std::string_view name, std::string_view filename) {
  return name.size() > filename.size() && name.ends_with(filename) &&
         indexPrefixLength(name) == name.size() - filename.size();
}

std::string collisionName(const std::string& filename, int64_t index) {
  // The index is zero-padded to four digits before the filename, e.g. 3 and "IMG.jpg" give
  // "0003_IMG.jpg", which then goes through fitFileName.
  return fitFileName(fmt::format("{:04}_{}", index, filename));
}

void DestinationClaims::record(const std::string& path, const std::string& assetID) {
  std::lock_guard lock(mu_);
  // Cleaning makes different spellings of one path meet under one key.
  const std::string cleaned = paths::clean(path);
  // A directory an earlier batch went through marked the file foreign
  // before its asset's batch took it up.
  foreign_.erase(cleaned);
  recordLocked(cleaned, assetID);
}

void DestinationClaims::recordEntries(const std::string& root, const manifest::EntryMap& entries) {
  std::lock_guard lock(mu_);
  for (const auto& [id, entry] : entries) {
    // An entry without Path falls back to its Filename; extra files are claimed for the same asset
    // ID.
    recordLocked(paths::join({root, entry.Path.empty() ? entry.Filename : entry.Path}), id);
    for (const manifest::ExtraFile& extra : entry.ExtraFiles) recordLocked(paths::join({root, extra.Path}), id);
  }
}

void DestinationClaims::recordLocked(const std::string& path, const std::string& assetID) {
  // Moving a path to a new owner drops it from the previous owner's held list, so owners_ and
  // held_ stay each other's inverse; the same owner again changes nothing, so held_ gets no
  // duplicates.
  auto [it, inserted] = owners_.try_emplace(path, assetID);
  if (!inserted) {
    if (it->second == assetID) return;
    auto& previous = held_[it->second];
    previous.erase(std::remove(previous.begin(), previous.end(), path), previous.end());
    it->second = assetID;
  }
  held_[assetID].push_back(path);
}

void DestinationClaims::recordForeign(const std::string& path) {
  std::lock_guard lock(mu_);
  foreign_.insert(paths::clean(path));
}

bool DestinationClaims::isForeign(const std::string& path) {
  std::lock_guard lock(mu_);
  return foreign_.contains(paths::clean(path));
}

void DestinationClaims::takeForeign(const std::string& path, const std::string& assetID) {
  std::lock_guard lock(mu_);
  const std::string cleaned = paths::clean(path);
  // Only a path still marked foreign changes hands; otherwise nothing is recorded.
  if (foreign_.erase(cleaned) > 0) recordLocked(cleaned, assetID);
}

void DestinationClaims::recordLookalike(const std::string& path, const std::string& assetID) {
  std::lock_guard lock(mu_);
  lookalikes_[assetID].push_back(paths::clean(path));
}

std::vector<std::string> DestinationClaims::lookalikesOf(const std::string& assetID) {
  std::lock_guard lock(mu_);
  std::vector<std::string> still;
  if (auto found = lookalikes_.find(assetID); found != lookalikes_.end()) {
    for (const std::string& path : found->second) {
      // Lookalikes since taken over or recorded are no longer foreign, so they drop out.
      if (foreign_.contains(path)) still.push_back(path);
    }
  }
  return still;
}

void DestinationClaims::keepNote(FileSystem& fs, const std::string& root, std::vector<PlacementRecord> earlier) {
  // Earlier records are grouped by asset ID; until keepNote runs, note_ is null and notePlacement
  // does nothing.
  for (PlacementRecord& record : earlier) notedEarlier_[record.ID].push_back(std::move(record));
  note_ = std::make_unique<PlacementNote>(fs, root);
}

const std::vector<PlacementRecord>* DestinationClaims::notedEarlier(const std::string& assetID) const {
  auto found = notedEarlier_.find(assetID);
  return found == notedEarlier_.end() ? nullptr : &found->second;
}

Result<void> DestinationClaims::notePlacement(const std::string& assetID, const std::string& staged,
                                              const std::string& target, bool extra) {
  if (!note_) return {};
  return note_->add(assetID, staged, target, extra);
}

bool DestinationClaims::takenByOther(const std::string& path, const std::string& assetID) const {
  // Called with mu_ held; a foreign path counts as taken whatever the asset.
  if (foreign_.contains(path)) return true;
  auto it = owners_.find(path);
  return it != owners_.end() && it->second != assetID;
}

Result<DestinationClaims::Claim> DestinationClaims::claim(const std::string& dir, const std::string& filename,
                                                          const std::string& assetID, int64_t index) {
  std::lock_guard lock(mu_);
  std::string cleanDir = paths::clean(dir);
  std::string plain = paths::join({cleanDir, filename});
  std::string chosen = plain;
  const bool besideForeign = foreign_.contains(plain);
  if (takenByOther(plain, assetID)) {
    chosen.clear();
    // A collision name this asset already holds in the same directory is reused, so a repeated run
    // keeps its numbered file instead of making one from `index`.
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
  // Checked before recordLocked: `fresh` says the path had no owner before this claim.
  bool fresh = !owners_.contains(chosen);
  recordLocked(chosen, assetID);
  return Claim{chosen, fresh, besideForeign};
}

void DestinationClaims::release(const Claim& claim, const std::string& assetID) {
  // A claim that was not fresh leaves its earlier owner in place; a fresh one is undone only while
  // this asset still owns the path.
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
  // An empty string means no asset owns the path.
  return it == owners_.end() ? "" : it->second;
}

}  // namespace keepframe
