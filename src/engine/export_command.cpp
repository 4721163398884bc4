#include "engine/export_command.h"

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "engine/command_support.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "engine/resume.h"
#include "engine/selection.h"
#include "maintenance/load_entries.h"
#include "photos/library_access.h"
#include "sidecar/metadata_only.h"

namespace keepframe {

namespace {

// Refreshes the sidecars of assets already recorded in the manifest.
Result<exportCounts> refreshMetadata(const std::vector<Asset>& assets, const std::string& outDir,
                                     const manifest::Format& format, bool originals, Bridge& bridge,
                                     const exportOptions& opts, std::ostream& err) {
  auto entries = loadManifestEntries(outDir, format);
  if (!entries) return entries.error();
  err << "writing metadata for " << assets.size() << " assets to " << outDir << "...\n";
  metadataOnlyCounts counts =
      metadataOnlyAssets(assets, outDir, originals, "", *entries, bridge, sidecarOptionsOf(opts));
  return exportCounts{counts.written, counts.failed};
}

}  // namespace

Result<exportCounts> exportAssets(const std::vector<Asset>& assets, const std::string& outDir, int64_t targetSize,
                                  int64_t quality, int64_t concurrency, bool originals, int64_t total,
                                  std::ostream& err, Bridge& bridge, const std::string& dirPrefix, bool noManifest,
                                  const manifest::Format& mf, bool enableLog, const exportOptions& opts) {
  std::vector<pendingAsset> pending;
  pending.reserve(assets.size());
  for (const Asset& asset : assets) {
    pending.push_back({asset, outDir, pathWithDateTemplate(outDir, asset, opts.dateTemplate), dirPrefix});
  }
  runStores stores(outDir, noManifest, mf, enableLog, "", err);
  if (auto opened = stores.opened(); !opened) return opened.error();
  auto bar = newProgressBar(err, static_cast<int>(concurrency));
  pipelineRun run;
  run.targetSize = targetSize;
  run.quality = quality;
  run.originals = originals;
  run.total = total;
  run.bar = bar.get();
  run.bridge = &bridge;
  run.m = stores.manifest();
  run.lw = stores.logWriter();
  run.opts = opts;
  pipelineResult result = exportPending(pending, run, concurrency);
  bar->clear();
  const bool manifestSaved = stores.save();
  const bool recorded = failuresRecorded(result, err) && manifestSaved;
  return exportCounts{result.done, result.failed, recorded, result.abandoned};
}

int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  std::string albumArg = flagVal(args, "--album-id");
  std::string outDir = flagVal(args, "--out");
  bool originals = hasFlag(args, "--originals");
  bool includeVideos = hasFlag(args, "--include-videos");
  bool noManifest = hasFlag(args, "--no-manifest");
  std::string sort = flagValWithDefault(args, "--sort", "oldest");
  std::string since = flagVal(args, "--since");
  bool enableLog = hasFlag(args, "--log");

  auto parsed = parseExportOptions(args, err);
  if (!parsed) return exitErr;
  exportOptions opts = *parsed;
  if (includeVideos) opts.media = "all";

  if (albumArg.empty()) {
    err << "error: --album-id is required\n";
    return exitErr;
  }
  if (outDir.empty()) {
    err << "error: --out is required\n";
    return exitErr;
  }
  if (opts.metadataOnly && noManifest) {
    err << "error: --metadata-only requires a manifest\n";
    return exitErr;
  }
  auto format = readManifestFormat(args, err);
  if (!format || !checkSort(sort, err)) return exitErr;

  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  auto albumID = resolveAlbumID(bridge, albumArg);
  if (!albumID) {
    err << "error: " << albumID.error().message << "\n";
    return exitErr;
  }
  auto numbers = readExportNumbers(args, originals, err);
  if (!numbers) return exitErr;

  err << "loading assets for album " << albumArg << "...\n";
  auto listed = bridge.ListAssets(*albumID);
  if (!listed) {
    err << "error: " << listed.error().message << "\n";
    return exitErr;
  }
  std::vector<Asset> selected = selectForExport(std::move(listed->assets), !includeVideos, opts);
  if (!since.empty()) {
    auto bound = parseSinceDate(since);
    if (!bound) {
      err << "error: " << bound.error().message << "\n";
      return exitErr;
    }
    selected = filterBySince(std::move(selected), *bound);
  }
  if (sort == "newest") sortNewestFirst(selected);
  const auto total = static_cast<int64_t>(selected.size());

  if (opts.dryRun) {
    for (const Asset& asset : selected) out << asset.ID << '\t' << asset.Filename << '\n';
    if (opts.jsonOut) writeJSONSummary(out, {0, 0, total});
    err << "dry-run: " << total << " assets would be exported to " << outDir << "\n";
    return exitOK;
  }

  // One writer per backup, for the whole run.
  auto lock = lockForRun(outDir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  exportCounts counts;
  if (opts.metadataOnly) {
    auto refreshed = refreshMetadata(selected, outDir, *format, originals, bridge, opts, err);
    if (!refreshed) {
      err << "error: " << refreshed.error().message << "\n";
      return exitErr;
    }
    counts = *refreshed;
  } else {
    err << "exporting " << total << " assets (" << (originals ? "originals" : "previews") << ") to " << outDir
        << "...\n";
    auto exported = exportAssets(selected, outDir, numbers->size, numbers->quality, numbers->concurrency,
                                 originals, total, err, bridge, "", noManifest, *format, enableLog, opts);
    if (!exported) {
      err << "error: " << exported.error().message << "\n";
      return exitErr;
    }
    counts = *exported;
  }

  if (opts.jsonOut) writeJSONSummary(out, {counts.exported, counts.failed, total});
  const bool interrupted = counts.abandoned > 0;
  // Verifying half an export would only list what the run did not get to.
  const bool verifyFailed = opts.verify && !noManifest && !interrupted && !verifyAfterExport(outDir, args, out, err);
  if (counts.exported == 0 && counts.failed > 0 && !interrupted) {
    err << "\nerror: all exports failed\n";
    return exitErr;
  }
  if (opts.metadataOnly) {
    err << "\nwrote " << counts.exported << " metadata sidecars to " << outDir;
  } else if (originals) {
    err << "\nexported " << counts.exported << " original files to " << outDir;
  } else {
    err << "\nexported " << counts.exported << " photos to " << outDir;
  }
  if (counts.failed > 0) err << " (" << counts.failed << " failed)";
  err << "\n";
  if (interrupted) reportInterrupted(counts.abandoned, err);
  // Files the manifest does not know of are not backed up as far as the
  // next run can tell: that is an error, not a success.
  if (!counts.recorded) return exitErr;
  if (interrupted) return exitInterrupted;
  return counts.failed > 0 || verifyFailed ? exitPartial : exitOK;
}

}  // namespace keepframe
