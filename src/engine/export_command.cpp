/*
 * Runs the `export` command for one album. It reads the plan from the arguments, signs in,
 * resolves and lists the album, and picks the assets that take part. It then either prints a
 * dry-run report or takes the backup's lock and exports them, or refreshes only their sidecars
 * with --metadata-only, then prints a summary and returns an exit code. The plan's failsAt checks
 * stop the command between these stages, so a plan error tied to a later stage is reported only
 * once the earlier stages have succeeded.
 */
#include "engine/export_command.h"

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "engine/command_support.h"
#include "engine/dry_run.h"
#include "engine/naming.h"
#include "engine/run_export.h"
#include "engine/run_printer.h"
#include "engine/resume.h"
#include "engine/selection.h"
#include "maintenance/backup_state.h"
#include "maintenance/load_entries.h"
#include "photos/library_access.h"
#include "sidecar/metadata_only.h"

namespace keepframe {

namespace {

// Refreshes the sidecars of assets already recorded in the manifest.
Result<RunOutcome> refreshMetadata(FileSystem& fs, const std::vector<Asset>& assets, const ExportPlan& plan,
                                   Bridge& bridge, std::ostream& err) {
  // The manifest must be readable before any sidecar is written; a failure here writes nothing.
  auto entries = loadManifestEntries(plan.outDir, plan.manifestFormat);
  if (!entries) return entries.error();
  if (!plan.quiet) err << "writing metadata for " << assets.size() << " assets to " << plan.outDir << "...\n";
  MetadataOnlyCounts counts =
      metadataOnlyAssets(assets, plan.outDir, "", entries->entries(), {fs, plan.options.sidecars, plan.originals, &bridge});
  // Only the counts are filled in; cmdExport sets total and leftOut afterwards.
  RunOutcome refreshed;
  refreshed.exported = counts.written;
  refreshed.failed = counts.failed;
  return refreshed;
}

// The album's assets that take part, in the order they go, and what the
// options left out.
struct Selection {
  std::vector<Asset> assets;
  MediaLeftOut leftOut;
  int64_t beforeSince = 0;
};

// leftOut is counted over the whole listing before selection. beforeSince counts only what --since
// removed from the selection: 120 selected and 20 older give 20. Sorting comes last, so it orders
// the filtered list.
Selection selectedAssets(std::vector<Asset> listed, const ExportPlan& plan) {
  Selection s;
  s.leftOut = mediaLeftOut(listed, plan.options.media);
  s.assets = selectForExport(std::move(listed), plan);
  if (plan.since) {
    const size_t selected = s.assets.size();
    s.assets = filterBySince(std::move(s.assets), *plan.since);
    s.beforeSince = static_cast<int64_t>(selected - s.assets.size());
  }
  if (plan.sort == SortOrder::newest) sortNewestFirst(s.assets);
  return s;
}

// --dry-run: the assets the run would export, each said to be new, changed
// since its backup or backed up already (exported again all the same), by
// the manifest as it is on disk: nothing is created, locked or changed.
int dryRun(const Selection& selection, const ExportPlan& plan, std::ostream& out, std::ostream& err) {
  // Without a manifest the real run finds nothing recorded either.
  const auto entries = plan.noManifest ? Result<manifest::Reading>(manifest::Reading{})
                                       : loadManifestEntries(plan.outDir, plan.manifestFormat);
  if (!entries) {
    err << "error: " << entries.error().message << "\n";
    return exitErr;
  }
  // Each asset is classified once by what the manifest records for it, and it is listed whatever
  // its state.
  const FindRecordedFn findRecorded = findIn(*entries);
  DryRunReport report;
  for (const Asset& asset : selection.assets) {
    const BackupState state = backupState(findRecorded, asset);
    if (state == BackupState::fresh) ++report.New;
    if (state == BackupState::changed) ++report.Changed;
    if (state == BackupState::backedUp) ++report.BackedUp;
    report.Assets.push_back({asset.ID, "", asset.Filename, state});
  }
  report.BeforeSince = selection.beforeSince;
  report.LeftOut = selection.leftOut;
  // withAlbum is false: every asset comes from the one album, so the report gives no album column.
  printDryRun(report, plan.outDir, plan.options.jsonOut, false, out, err);
  return exitOK;
}

}  // namespace

Result<RunOutcome> exportAssets(FileSystem& fs, const std::vector<Asset>& assets, const ExportPlan& plan,
                                std::ostream& err, Bridge& bridge) {
  // Each asset gets outDir as its backup root and a directory made from the date template.
  RunPending pending;
  pending.assets.reserve(assets.size());
  for (const Asset& asset : assets) {
    pending.assets.push_back(
        {asset, plan.outDir, pathWithDateTemplate(plan.outDir, asset, plan.options.dateTemplate), ""});
  }
  RunStores stores(fs, plan, "", err);
  // The manifest and log must open before anything is exported; a failure returns before
  // runExport.
  if (auto opened = stores.opened(); !opened) return opened.error();
  RunPrinter printer(displayFor(plan, err));
  RunOutcome outcome = runExport(plan, RunServices(fs, bridge, printer, stores.manifest(), stores.logWriter()),
                                 std::move(pending));
  printUnrecorded(outcome, err);
  return outcome;
}

int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  RealFileSystem fs;
  return cmdExport(args, out, err, bridge, fs);
}

int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
              FileSystem& fs) {
  // The ExportCommand::album reading decides which options apply; errors found in it surface at
  // the checkpoint they belong to.
  const PlanReading reading = readExportPlan(args, ExportCommand::album, bridge.ProgressSlotCount());
  const ExportPlan& plan = reading.plan;
  const exportOptions& opts = plan.options;
  if (reading.failsAt(CheckPoint::start, err)) return exitErr;

  DiscardStream silent;
  // Progress messages go nowhere with --quiet, while errors still reach err.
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
  const Selection selection = selectedAssets(std::move(listed->assets), plan);
  const std::vector<Asset>& selected = selection.assets;
  const auto total = static_cast<int64_t>(selected.size());
  // Returns before lockForRun, so a dry run neither creates nor locks the backup directory.
  if (opts.dryRun) return dryRun(selection, plan, out, err);

  // One writer per backup, for the whole run.
  auto lock = lockForRun(fs, plan.outDir, plan.init);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  // Both branches yield one Result, so a failure is reported in one place.
  Result<RunOutcome> counted = [&]() -> Result<RunOutcome> {
    if (opts.metadataOnly) return refreshMetadata(fs, selected, plan, bridge, err);
    talk << "exporting " << total << " assets (" << (plan.originals ? "originals" : "previews") << ") to "
         << plan.outDir << "...\n";
    return exportAssets(fs, selected, plan, err, bridge);
  }();
  if (!counted) {
    err << "error: " << counted.error().message << "\n";
    return exitErr;
  }
  RunOutcome& outcome = *counted;
  // total is the number selected, not the sum of exported and failed.
  outcome.total = total;
  outcome.leftOut = selection.leftOut;

  if (opts.jsonOut) writeJSONSummary(out, outcome);
  // Verifying half an export would only list what the run did not get to.
  outcome.verifyFailed =
      opts.verify && !plan.noManifest && !outcome.interrupted() && !verifyAfterExport(fs, plan, out, err);
  // When every export failed, the summary lines are skipped and the outcome still chooses the exit
  // code.
  if (outcome.allFailed()) {
    err << "\nerror: all exports failed\n";
    return exitCodeOf(outcome);
  }
  if (opts.metadataOnly) {
    err << "\nwrote " << outcome.exported << " metadata sidecars to " << plan.outDir;
  } else if (plan.originals) {
    err << "\nexported " << outcome.exported << " original files to " << plan.outDir;
  } else {
    err << "\nexported " << outcome.exported << " photos to " << plan.outDir;
  }
  if (outcome.failed > 0) err << " (" << outcome.failed << " failed)";
  err << "\n";
  printBackupKind(plan, outcome.leftOut, err);
  printForeignLeftAlone(outcome.besideForeign, err);
  if (outcome.interrupted()) reportInterrupted(outcome.abandoned, err);
  return exitCodeOf(outcome);
}

}  // namespace keepframe
