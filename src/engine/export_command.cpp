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
Result<ExportCounts> refreshMetadata(const std::vector<Asset>& assets, const ExportPlan& plan, Bridge& bridge,
                                     std::ostream& err) {
  auto entries = loadManifestEntries(plan.outDir, plan.manifestFormat);
  if (!entries) return entries.error();
  if (!plan.quiet) err << "writing metadata for " << assets.size() << " assets to " << plan.outDir << "...\n";
  MetadataOnlyCounts counts =
      metadataOnlyAssets(assets, plan.outDir, "", *entries, {plan.options.sidecars, plan.originals, &bridge});
  return ExportCounts{counts.written, counts.failed};
}

// The album's assets that take part, in the order they go.
std::vector<Asset> selectedAssets(std::vector<Asset> listed, const ExportPlan& plan) {
  std::vector<Asset> selected = selectForExport(std::move(listed), plan);
  if (plan.since) selected = filterBySince(std::move(selected), *plan.since);
  if (plan.sort == SortOrder::newest) sortNewestFirst(selected);
  return selected;
}

}  // namespace

Result<ExportCounts> exportAssets(const std::vector<Asset>& assets, const ExportPlan& plan, std::ostream& err,
                                  Bridge& bridge) {
  std::vector<pendingAsset> pending;
  pending.reserve(assets.size());
  for (const Asset& asset : assets) {
    pending.push_back({asset, plan.outDir, pathWithDateTemplate(plan.outDir, asset, plan.options.dateTemplate), ""});
  }
  RunStores stores(plan, "", err);
  if (auto opened = stores.opened(); !opened) return opened.error();
  auto bar = displayFor(plan, err);
  PipelineResult result =
      exportPending(pending, plan, RunServices(bridge, *bar, stores.manifest(), stores.logWriter()));
  bar->clear();
  const bool manifestSaved = stores.save();
  const bool recorded = failuresRecorded(result, err) && manifestSaved;
  return ExportCounts{result.done, result.failed, recorded, result.abandoned};
}

int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  const PlanReading reading = readExportPlan(args, ExportCommand::album);
  const ExportPlan& plan = reading.plan;
  const exportOptions& opts = plan.options;
  if (reading.failsAt(CheckPoint::start, err)) return exitErr;

  DiscardStream silent;
  std::ostream& talk = plan.quiet ? silent : err;
  if (int code = mustAuth(talk, err, bridge); code != exitOK) return code;
  auto albumID = resolveAlbumID(bridge, plan.album);
  if (!albumID) {
    err << "error: " << albumID.error().message << "\n";
    return exitErr;
  }
  if (reading.failsAt(CheckPoint::libraryOpen, err)) return exitErr;

  talk << "loading assets for album " << plan.album << "...\n";
  auto listed = bridge.ListAssets(*albumID);
  if (!listed) {
    err << "error: " << listed.error().message << "\n";
    return exitErr;
  }
  if (reading.failsAt(CheckPoint::albumListed, err)) return exitErr;
  const std::vector<Asset> selected = selectedAssets(std::move(listed->assets), plan);
  const auto total = static_cast<int64_t>(selected.size());

  if (opts.dryRun) {
    for (const Asset& asset : selected) out << asset.ID << '\t' << asset.Filename << '\n';
    if (opts.jsonOut) writeJSONSummary(out, {0, 0, total});
    err << "dry-run: " << total << " assets would be exported to " << plan.outDir << "\n";
    return exitOK;
  }

  // One writer per backup, for the whole run.
  auto lock = lockForRun(plan.outDir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  Result<ExportCounts> counted = [&]() -> Result<ExportCounts> {
    if (opts.metadataOnly) return refreshMetadata(selected, plan, bridge, err);
    talk << "exporting " << total << " assets (" << (plan.originals ? "originals" : "previews") << ") to "
         << plan.outDir << "...\n";
    return exportAssets(selected, plan, err, bridge);
  }();
  if (!counted) {
    err << "error: " << counted.error().message << "\n";
    return exitErr;
  }
  const ExportCounts& counts = *counted;

  if (opts.jsonOut) writeJSONSummary(out, {counts.exported, counts.failed, total});
  const bool interrupted = counts.abandoned > 0;
  // Verifying half an export would only list what the run did not get to.
  const bool verifyFailed = opts.verify && !plan.noManifest && !interrupted && !verifyAfterExport(plan, out, err);
  if (counts.exported == 0 && counts.failed > 0 && !interrupted) {
    err << "\nerror: all exports failed\n";
    return exitErr;
  }
  if (opts.metadataOnly) {
    err << "\nwrote " << counts.exported << " metadata sidecars to " << plan.outDir;
  } else if (plan.originals) {
    err << "\nexported " << counts.exported << " original files to " << plan.outDir;
  } else {
    err << "\nexported " << counts.exported << " photos to " << plan.outDir;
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
