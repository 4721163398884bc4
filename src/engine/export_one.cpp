#include "engine/export_one.h"

#include <algorithm>
#include <fcntl.h>

#include "base/file_names.h"
#include "base/file_system.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/quote.h"
#include "engine/export_options.h"
#include "engine/naming.h"
#include "engine/placement_note.h"

namespace keepframe {
namespace {

constexpr std::chrono::milliseconds kPauseUnit{10};

// Writes the asset into the directory it is given.
using ExportInto = std::function<ExportOutcome(const std::string& dir)>;

ExportOutcome fromBridge(Result<ExportResult> r) {
  if (!r) return {{}, r.error()};
  return {std::move(*r), std::nullopt};
}

// The bridge reports a bare file name; anything else would be joined into a
// path that leaves the directory it was written to.
std::optional<Error> checkFileName(const ExportResult& r) {
  if (isPlainFileName(r.Filename)) return std::nullopt;
  return errorf("bridge returned an invalid file name {}", quote(r.Filename));
}

// Removes the staging directory on every way out: as an empty directory
// first, which it is once its file is in place, so that the usual case costs
// one removal rather than a walk of it.
struct StagingDir {
  std::string path;
  ~StagingDir() {
    if (fs::removeFile(path)) return;
    (void)fs::removeAll(path);  // best effort: the next run removes what stays
  }
};

// A fresh directory for the bridge to write into: inside the staging root
// of the backup, or, when that root cannot be made (a read-only backup root
// with writable album directories), a hidden one in the destination
// directory itself. Never the destination: a file under its final name must
// always be complete, and a kill during a direct write would leave a
// truncated file there that a later run takes for done.
Result<std::string> makeStagingDir(FileSystem& fs, const pendingAsset& pa) {
  std::string base = pa.root.empty() ? pa.path : pa.root;
  std::string stagingRoot = paths::join({base, kStagingDirName});
  std::string pattern = sanitizePathComponent(pa.asset.ID) + "-*";
  auto rootMade = fs.mkdirAll(stagingRoot, fs::kDirPerm);
  if (rootMade) return fs.mkdirTemp(stagingRoot, pattern);

  auto beside = [&]() -> Result<std::string> {
    if (auto made = fs.mkdirAll(pa.path, fs::kDirPerm); !made) return made.error();
    return fs.mkdirTemp(pa.path, std::string(kStagingDirName) + "-" + pattern);
  }();
  if (beside) return beside;
  return errorf("no place to stage the export: {}; {}", rootMade.error().message, beside.error().message);
}

// The foreign file holding the very bytes of the staged `src`, among those
// named as the asset's would be; "" when none does.
std::string sameFileThere(FileSystem& fs, const pendingAsset& pa, const std::string& src, DestinationClaims& claims) {
  const std::optional<FileIdentity> staged = identityOf(fs, src);
  if (!staged) return "";
  for (const std::string& candidate : claims.lookalikesOf(pa.asset.ID)) {
    const std::optional<FileIdentity> there = identityOf(fs, candidate);
    if (there && there->size == staged->size && sameBytes(fs, src, candidate)) return candidate;
  }
  return "";
}

// Gives the staged file `from` its final name `to`, on disk with its name
// before anyone records it, whatever wrote it (a copy of an original is not
// flushed by its writer): the file is flushed, renamed, and the directory
// flushed. Each worker flushes its own files, so the flushes of a run
// overlap.
Result<void> placeFlushed(FileSystem& fs, const std::string& from, const std::string& to) {
  auto file = fs.open(from, O_RDONLY, 0);
  if (!file) return file.error();
  if (auto synced = file->sync(); !synced) return synced;
  (void)file->close();  // opened only to flush: nothing to lose
  if (auto moved = fs.rename(from, to); !moved) return moved;
  if (auto synced = fs.syncDir(paths::dir(to)); !synced) {
    (void)fs.remove(to);  // best effort: unrecorded, it would be taken up as placed
    return synced;
  }
  return {};
}

// Puts the staged file `src` in place in pa.path as `filename`, claimed for
// the asset. A foreign file named as the asset's that holds the very same
// bytes is the asset's file already (from a run whose record was lost): it
// is taken as it is, and nothing is renamed. Any other foreign file is left
// alone, and the staged file takes the collision name when it had the
// name. A placement is noted before the file is placed.
Result<DestinationClaims::Claim> placeFile(FileSystem& fs, const pendingAsset& pa, int64_t index,
                                           const std::string& src, const std::string& filename, bool extra,
                                           DestinationClaims& claims) {
  if (std::string same = sameFileThere(fs, pa, src, claims); !same.empty()) {
    claims.takeForeign(same, pa.asset.ID);
    return DestinationClaims::Claim{same, false, false};
  }
  auto claim = claims.claim(pa.path, filename, pa.asset.ID, index);
  if (!claim) return claim.error();
  Result<void> moved = claims.notePlacement(pa.asset.ID, src, claim->path, extra);
  if (moved) moved = placeFlushed(fs, src, claim->path);
  if (!moved) {
    claims.release(*claim, pa.asset.ID);
    return moved.error();
  }
  return claim;
}

// Takes back the further files of an asset placed under names nobody had
// recorded, when the asset's original could not follow them: left there,
// they would be files the manifest never learns of. A name the asset held
// before keeps its file, which the manifest records.
void unplaceFresh(FileSystem& fs, DestinationClaims& claims, const std::vector<DestinationClaims::Claim>& placed,
                  const std::string& assetID) {
  for (const DestinationClaims::Claim& claim : placed) {
    if (!claim.fresh) continue;
    (void)fs.remove(claim.path);  // best effort: what stays is an orphan for cleanup
    claims.release(claim, assetID);
  }
}

// Places the further files an original export wrote beside the original
// (its other resources) under the same rules, before the original itself:
// once the original is in place, so is everything of its asset, which is
// what a run taking up a killed run's files relies on. An empty one carries
// nothing and is left out. Each file's placed name goes into `result`.
std::optional<Error> placeExtraFiles(FileSystem& fs, const pendingAsset& pa, int64_t index,
                                     const std::string& stagingDir, ExportOutcome& out, DestinationClaims& claims,
                                     std::vector<DestinationClaims::Claim>& claimed) {
  ExportResult& result = out.result;
  std::vector<ExportedFile> placed;
  std::vector<std::string> names{result.Filename};
  for (const ExportedFile& file : result.ExtraFiles) {
    if (!isPlainFileName(file.Filename)) return errorf("bridge returned an invalid file name {}", quote(file.Filename));
    if (std::find(names.begin(), names.end(), file.Filename) != names.end()) {
      return errorf("bridge returned the file name {} twice", quote(file.Filename));
    }
    names.push_back(file.Filename);
    std::string src = paths::join({stagingDir, file.Filename});
    auto info = fs.stat(src);
    if (!info) {
      if (info.error().isNotExist()) return errorf("exported file missing: {}", file.Filename);
      return info.error();
    }
    if (info->size == 0) continue;
    auto claim = placeFile(fs, pa, index, src, file.Filename, true, claims);
    if (!claim) return claim.error();
    out.besideForeign = out.besideForeign || claim->besideForeign;
    claimed.push_back(*claim);
    placed.push_back({paths::base(claim->path), info->size});
  }
  result.ExtraFiles = std::move(placed);
  return std::nullopt;
}

ExportOutcome placeStaged(FileSystem& fs, const pendingAsset& pa, int64_t index, const ExportInto& exportInto,
                          DestinationClaims& claims) {
  auto made = makeStagingDir(fs, pa);
  if (!made) return {{}, made.error()};
  StagingDir staging{*made};

  ExportOutcome out = exportInto(staging.path);
  if (!out.ok()) return out;
  if (auto bad = checkFileName(out.result)) return {out.result, bad};
  if (out.result.Skipped) return out;

  // A success without its file would record a file that is not there.
  std::string src = paths::join({staging.path, out.result.Filename});
  auto info = fs.stat(src);
  if (!info) {
    if (info.error().isNotExist()) return {out.result, errorf("exported file missing: {}", out.result.Filename)};
    return {out.result, info.error()};
  }
  if (info->size == 0) return {out.result, errorf("exported zero-byte file: {}", out.result.Filename)};

  if (auto made = fs.mkdirAll(pa.path, fs::kDirPerm); !made) return {out.result, made.error()};
  std::vector<DestinationClaims::Claim> extras;
  if (auto failed = placeExtraFiles(fs, pa, index, staging.path, out, claims, extras)) {
    unplaceFresh(fs, claims, extras, pa.asset.ID);
    return {out.result, failed};
  }
  auto claim = placeFile(fs, pa, index, src, out.result.Filename, false, claims);
  if (!claim) {
    unplaceFresh(fs, claims, extras, pa.asset.ID);
    return {out.result, claim.error()};
  }
  out.besideForeign = out.besideForeign || claim->besideForeign;
  out.result.Filename = paths::base(claim->path);
  return out;
}

ExportOutcome withRetry(const RunServices& services, int64_t retry, const std::function<ExportOutcome()>& attempt) {
  for (int64_t k = 1;; ++k) {
    ExportOutcome out = attempt();
    // A cancelled run makes no further attempts: they would fail the same way.
    if (out.ok() || k > retry || services.bridge.IsCancelled()) return out;
    services.timings.retryPause(k * kPauseUnit);
  }
}

}  // namespace

ExportSpec exportSpecFor(const ExportPlan& plan) {
  if (plan.originals) return ExportSpec{};
  PreviewMetadata metadata = PreviewMetadata::all;
  if (!plan.options.previewMetadata) {
    metadata = PreviewMetadata::none;
  } else if (plan.options.sidecars.privacy == XmpPrivacy::stripLocation) {
    metadata = PreviewMetadata::withoutLocation;
  }
  return ExportSpec{PreviewSpec{plan.size, plan.quality, std::string(previewFormatName(plan.options.format)), metadata}};
}

ExportOutcome exportOne(Bridge& bridge, const Asset& asset, const ExportDestination& destination,
                        const ExportSpec& request, std::optional<int64_t> slot) {
  return fromBridge(bridge.Export(asset.ID, destination, request, slot));
}

namespace {

ExportOutcome exportStaged(FileSystem& fs, Bridge& bridge, const ExportPlan& plan, const pendingAsset& pa,
                           int64_t index, std::optional<int64_t> slot, DestinationClaims& claims) {
  return placeStaged(
      fs, pa, index,
      [&](const std::string& dir) { return exportOne(bridge, pa.asset, {dir, index}, exportSpecFor(plan), slot); },
      claims);
}

}  // namespace

ExportOutcome exportOneAtomic(FileSystem& fs, Bridge& bridge, const ExportPlan& plan, const pendingAsset& pa,
                              int64_t index, DestinationClaims& claims) {
  return exportStaged(fs, bridge, plan, pa, index, std::nullopt, claims);
}

ExportOutcome exportOneWithSlotAtomic(FileSystem& fs, Bridge& bridge, const ExportPlan& plan, const pendingAsset& pa,
                                      int64_t index, int64_t slotIndex, DestinationClaims& claims) {
  return exportStaged(fs, bridge, plan, pa, index, slotIndex, claims);
}

ExportOutcome exportOneWithRetry(const RunServices& services, const ExportPlan& plan, const pendingAsset& pa,
                                 int64_t index, DestinationClaims& claims) {
  return withRetry(services, plan.options.retry,
                   [&] { return exportOneAtomic(services.fs, services.bridge, plan, pa, index, claims); });
}

ExportOutcome exportOneWithSlotRetry(const RunServices& services, const ExportPlan& plan, const pendingAsset& pa,
                                     int64_t index, int64_t slotIndex, DestinationClaims& claims) {
  return withRetry(services, plan.options.retry, [&] {
    return exportOneWithSlotAtomic(services.fs, services.bridge, plan, pa, index, slotIndex, claims);
  });
}

}  // namespace keepframe
