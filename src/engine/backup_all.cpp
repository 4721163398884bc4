#include "engine/backup_all.h"

#include <fmt/format.h>

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "base/paths.h"
#include "base/version.h"
#include "engine/command_support.h"
#include "engine/dry_run.h"
#include "engine/naming.h"
#include "engine/resume.h"
#include "engine/run_export.h"
#include "engine/run_printer.h"
#include "maintenance/load_entries.h"
#include "maintenance/recorded_damage.h"
#include "photos/library_access.h"
#include "sidecar/metadata_only.h"

namespace keepframe {

namespace {

// The albums of the tree in walk order, folders descended, with the
// directory each one backs up into.
void flattenAlbums(const std::vector<CollectionNode>& nodes, const std::string& levelDir, bool backupRoot,
                   std::vector<AlbumPlace>& albums) {
  std::vector<std::string> dirs = collectionDirectories(levelDir, nodes, backupRoot);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const CollectionNode& node = nodes[i];
    if (node.Kind == "folder") {
      flattenAlbums(node.Children, dirs[i], false, albums);
    } else if (node.Kind == "album" && !node.ID.empty()) {
      albums.push_back({&node, std::move(dirs[i])});
    }
  }
}

std::vector<AlbumPlace> albumsOf(const std::vector<CollectionNode>& nodes, const std::string& outDir) {
  std::vector<AlbumPlace> albums;
  flattenAlbums(nodes, outDir, true, albums);
  return albums;
}

std::vector<std::string> listedIDs(const std::vector<AlbumPlace>& albums, const std::vector<std::string>& exclude) {
  std::vector<std::string> ids;
  for (const AlbumPlace& album : albums) {
    if (!isExcluded(album.node->Name, exclude)) ids.push_back(album.node->ID);
  }
  return ids;
}

void dropCreatedBefore(CollectedAssets& collected, const Timestamp& since) {
  std::vector<pendingAsset> kept;
  kept.reserve(collected.pending.size());
  for (pendingAsset& pa : collected.pending) {
    if (createdBefore(pa.asset, since)) {
      collected.skipBeforeSince(pa);
    } else {
      kept.push_back(std::move(pa));
    }
  }
  collected.pending = std::move(kept);
}

}  // namespace

void CollectedAssets::skipBeforeSince(const pendingAsset& pa) {
  ++skipped;
  if (!pa.replaces.empty()) --(pa.repairs ? damaged : changed);
}

PendingCollector::PendingCollector(const std::vector<CollectionNode>& nodes, const ExportPlan& plan, Bridge& bridge)
    : plan_(plan),
      bridge_(bridge),
      albums_(albumsOf(nodes, plan.outDir)),
      listings_(bridge, listedIDs(albums_, plan.excludedAlbums), albumListingThreads()),
      placed_(plan.outDir) {}

void PendingCollector::report(const CollectProgressFn& onProgress, const std::string& album,
                              std::optional<Error> err) const {
  if (onProgress) {
    onProgress({collected_.pendingCount() + beforeSince_, collected_.skipped - beforeSince_, album, err});
  }
}

void PendingCollector::add(pendingAsset pa) {
  if (!streamed_) {
    collected_.pending.push_back(std::move(pa));
    return;
  }
  if (plan_.since && createdBefore(pa.asset, *plan_.since)) {
    collected_.skipBeforeSince(pa);
    ++beforeSince_;
    return;
  }
  ChosenAlbum& album = collected_.chosen.back();
  album.choose(pa.asset.ID);
  if (!pa.replaces.empty()) {
    album.replace(pa.asset.ID, {std::move(pa.replaces), pa.repairs, std::move(pa.replacesExtraFiles)});
  }
  ++collected_.chosenCount;
}

void PendingCollector::take(const AlbumPlace& album, std::vector<Asset> assets, const FindRecordedFn& findRecorded) {
  collected_.leftOut += mediaLeftOut(assets, plan_.options.media);
  if (streamed_) collected_.chosen.emplace_back(album);
  for (Asset& asset : selectForExport(std::move(assets), plan_)) {
    if (repairOnly_ && !repairOnly_->contains(asset.ID)) continue;
    // A recorded asset is done, unless the library's file is no longer the
    // one it was exported from (a photo replaced under the same name), or
    // the backup no longer holds what was recorded (a file deleted, cut
    // short, or with --deep changed): then it is exported again, in place
    // of its earlier file.
    std::string replaces;
    std::vector<std::string> replacesExtraFiles;
    bool repairs = false;
    std::string path = pathWithDateTemplate(album.dir, asset, plan_.options.dateTemplate);
    if (backedUpByIndex(asset, path)) {
      ++collected_.skipped;
      ++collected_.backedUp;
      continue;
    }
    if (findRecorded && !plan_.options.metadataOnly) {
      if (std::optional<manifest::Entry> recorded = findRecorded(asset.ID)) {
        const bool changed = !repairOnly_ && sourceChanged(*recorded, asset);
        if (!changed) {
          if (repairing_.contains(asset.ID) || !damaged(*recorded)) {
            ++collected_.skipped;
            ++collected_.backedUp;
            continue;
          }
          repairs = true;
        }
        replaces = recorded->Path.empty() ? recorded->Filename : recorded->Path;
        for (const manifest::ExtraFile& file : recorded->ExtraFiles) replacesExtraFiles.push_back(file.Path);
        if (repairs && paths::dir(paths::join({plan_.outDir, replaces})) != paths::clean(path)) {
          // Recorded in another album's directory: repaired there, unless
          // no album of the tree still shows it there.
          std::string id = asset.ID;  // the key, before the asset moves into the value
          deferred_.try_emplace(std::move(id),
                                pendingAsset{std::move(asset), plan_.outDir, std::move(path), album.node->Name,
                                             std::move(replaces), true, std::move(replacesExtraFiles)});
          ++collected_.skipped;
          ++collected_.backedUp;
          continue;
        }
        if (repairs) repairing_.insert(asset.ID);
        ++(repairs ? collected_.damaged : collected_.changed);
      } else if (repairOnly_) {
        continue;
      }
    }
    add({std::move(asset), plan_.outDir, std::move(path), album.node->Name, std::move(replaces), repairs,
         std::move(replacesExtraFiles)});
  }
  if (streamed_ && collected_.chosen.back().size() == 0) collected_.chosen.pop_back();
}

// The common case of a rerun, answered from the index and one look at the
// file: recorded, unchanged, and its one file in the directory it would go
// to now. Whatever this cannot tell (--deep, further files, a file
// elsewhere or damaged) is left to the entry itself.
bool PendingCollector::backedUpByIndex(const Asset& asset, const std::string& path) {
  if (!summaries_ || repairOnly_ || plan_.options.metadataOnly || plan_.deep) return false;
  std::optional<manifest::EntrySummary> recorded = summaries_->Summary(asset.ID);
  if (!recorded || recorded->HasExtraFiles || sourceChanged({recorded->SourceSize, recorded->SourceMtime}, asset)) {
    return false;
  }
  return placed_.intact(path, recorded->PathHash, recorded->Size);
}

bool PendingCollector::damaged(const manifest::Entry& recorded) const {
  if (repairOnly_) return true;
  RealFileSystem plain;  // only reads
  return recordedDamage(plain, plan_.outDir, recorded, plan_.deep).has_value();
}

void PendingCollector::addDeferredRepairs() {
  for (auto& [id, pa] : deferred_) {
    if (repairing_.contains(id)) continue;
    --collected_.skipped;
    --collected_.backedUp;
    ++collected_.damaged;
    collected_.pending.push_back(std::move(pa));
  }
  deferred_.clear();
}

CollectedAssets PendingCollector::collect(const FindRecordedFn& findRecorded, const CollectProgressFn& onProgress) {
  for (const AlbumPlace& album : albums_) {
    if (bridge_.IsCancelled()) break;
    const std::string& name = album.node->Name;
    if (isExcluded(name, plan_.excludedAlbums)) {
      collected_.excludedAlbums.push_back(name);
      report(onProgress, name);
      continue;
    }
    auto listing = listings_.next();
    if (!listing) {
      ++collected_.unlisted;
      collected_.unlistedAlbums.push_back(name);
      report(onProgress, name, listing.error());
      continue;
    }
    take(album, std::move(listing->assets), findRecorded);
    report(onProgress, name);
  }
  addDeferredRepairs();
  CollectedAssets collected = std::move(collected_);
  if (plan_.sort == SortOrder::newest) sortNewestFirst(collected.pending);
  // Streamed, `pending` holds the repairs added at the end only.
  if (plan_.since) dropCreatedBefore(collected, *plan_.since);
  return collected;
}

Result<CollectedAssets> selectPending(FileSystem& fs, const std::vector<CollectionNode>& nodes, const ExportPlan& plan,
                                      std::ostream& err, Bridge& bridge, RunStores& stores,
                                      std::optional<std::unordered_set<std::string>> repairOnly) {
  PendingCollector collector(nodes, plan, bridge);
  if (repairOnly) collector.repairOnly(std::move(*repairOnly));
  if (plan.sort != SortOrder::newest) collector.streamAlbums();
  if (auto opened = stores.opened(); !opened) return opened.error();
  if (manifest::Manifest* m = stores.manifest()) {
    // What could not be dropped stays listed; dropping reports its own trouble.
    (void)dropRecordedFailures(fs, plan.outDir, *m, err);
  }
  // The running count is rewritten in place, so only a terminal shows it;
  // a log gets the total that follows.
  const bool counting = !plan.quiet && rewritesInPlace(err);
  auto onProgress = [&err, counting](const collectProgress& p) {
    if (p.err) {
      err << "  ⚠ album " << p.album << ": " << p.err->message << "\n";
    } else if (counting) {
      err << "  indexing: " << p.pending << " files (" << p.skipped << " skipped)\r";
    }
    err.flush();
  };
  manifest::Manifest* m = stores.manifest();
  if (m) collector.summaries(*m);
  CollectedAssets collected = collector.collect(m ? findIn(*m) : FindRecordedFn(), onProgress);
  if (bridge.IsCancelled()) return Error{"cancelled"};
  DiscardStream silent;
  std::ostream& talk = plan.quiet ? silent : err;
  talk << "  indexed " << collected.pendingCount() << " files (" << collected.skipped << " skipped";
  if (collected.changed > 0) talk << ", " << collected.changed << " changed since their backup";
  if (collected.damaged > 0) talk << ", " << collected.damaged << " damaged in the backup";
  talk << "), exporting to " << plan.outDir << "...\n";
  return collected;
}

RunOutcome exportCollected(FileSystem& fs, CollectedAssets collected, const ExportPlan& plan, std::ostream& err,
                           Bridge& bridge, RunStores& stores) {
  AlbumStream assets(bridge, plan, err, std::move(collected.chosen), std::move(collected.pending));
  RunPending pending;
  pending.source = &assets;
  pending.session = RunSession{fmt::format("version={} size={} quality={} concurrency={}", version, plan.size,
                                           plan.quality, plan.concurrency),
                               collected.skipped};
  RunPrinter printer(displayFor(plan, err));
  RunOutcome outcome =
      runExport(plan, RunServices(fs, bridge, printer, stores.manifest(), stores.logWriter()), std::move(pending));
  outcome.unlisted = collected.unlisted + assets.unlisted();
  outcome.leftOut = collected.leftOut;
  return outcome;
}

namespace {

// --metadata-only: refresh the sidecars of every recorded asset of the tree.
Result<RunOutcome> refreshTreeMetadata(FileSystem& fs, const std::vector<CollectionNode>& nodes,
                                       const ExportPlan& plan, std::ostream& err, Bridge& bridge) {
  PendingCollector collector(nodes, plan, bridge);
  auto entries = loadManifestEntries(plan.outDir, plan.manifestFormat);
  if (!entries) return entries.error();
  CollectedAssets collected = collector.collect(nullptr, nullptr);
  if (!plan.quiet) {
    err << "  indexed " << collected.pending.size() << " metadata entries (" << collected.skipped
        << " skipped), writing sidecars to " << plan.outDir << "...\n";
  }
  MetadataOnlyCounts counts =
      metadataOnlyPending(collected.pending, entries->entries(), {fs, plan.options.sidecars, plan.originals, &bridge});
  RunOutcome refreshed;
  refreshed.exported = counts.written;
  refreshed.failed = counts.failed;
  refreshed.leftOut = collected.leftOut;
  return refreshed;
}

// --dry-run: what the run would export and why, judged by the manifest as
// it is on disk: nothing is created, locked or changed.
int listPending(const std::vector<CollectionNode>& tree, const ExportPlan& plan, std::ostream& out, std::ostream& err,
                Bridge& bridge) {
  PendingCollector collector(tree, plan, bridge);
  // Without a manifest the real run finds nothing recorded either.
  const bool recorded = !plan.noManifest && !plan.options.metadataOnly;
  const auto entries = recorded ? loadManifestEntries(plan.outDir, plan.manifestFormat)
                                : Result<manifest::Reading>(manifest::Reading{});
  if (!entries) {
    err << "error: " << entries.error().message << "\n";
    return exitErr;
  }
  CollectedAssets collected = collector.collect(findIn(*entries), nullptr);
  DryRunReport report;
  for (const pendingAsset& pa : collected.pending) {
    const BackupState state = pa.replaces.empty() ? BackupState::fresh : BackupState::changed;
    report.Assets.push_back({pa.asset.ID, pa.album, pa.asset.Filename, state});
  }
  report.Changed = collected.changed;
  report.New = static_cast<int64_t>(collected.pending.size()) - collected.changed;
  report.BackedUp = collected.backedUp;
  report.BeforeSince = collected.skipped - collected.backedUp;
  report.LeftOut = collected.leftOut;
  report.ExcludedAlbums = std::move(collected.excludedAlbums);
  report.UnlistedAlbums = std::move(collected.unlistedAlbums);
  printDryRun(report, plan.outDir, plan.options.jsonOut, true, out, err);
  return exitOK;
}

// The summary line, the JSON summary, --verify and the exit code of a run
// over `albums` albums.
int summarise(FileSystem& fs, RunOutcome& outcome, const ExportPlan& plan, int albums, std::ostream& out,
              std::ostream& err) {
  const exportOptions& opts = plan.options;
  if (opts.metadataOnly) {
    err << "\nwrote " << outcome.exported << " metadata sidecars across " << albums << " albums to " << plan.outDir;
  } else if (plan.originals) {
    err << "\nexported " << outcome.exported << " original files across " << albums << " albums to " << plan.outDir;
  } else {
    err << "\nexported " << outcome.exported << " preview files across " << albums << " albums to " << plan.outDir;
  }
  if (outcome.updated > 0) err << " (updated " << outcome.updated << ")";
  if (outcome.repaired > 0) err << " (repaired " << outcome.repaired << ")";
  if (outcome.failed > 0) err << " (" << outcome.failed << " failed)";
  if (const int64_t n = outcome.unlisted; n > 0) {
    err << " (" << n << (n == 1 ? " album" : " albums") << " could not be listed)";
  }
  err << "\n";
  printBackupKind(plan, outcome.leftOut, err);
  printForeignLeftAlone(outcome.besideForeign, err);
  if (const int64_t n = outcome.skippedBackups; n > 0) {
    err << "  " << n << (n == 1 ? " directory" : " directories")
        << " of the library holding a backup skipped, not backed up\n";
  }
  outcome.total = outcome.exported + outcome.failed;
  if (opts.jsonOut) writeJSONSummary(out, outcome);
  if (outcome.interrupted()) reportInterrupted(outcome.abandoned, err);
  // Verifying half a backup would only list what the run did not get to.
  outcome.verifyFailed =
      opts.verify && !plan.noManifest && !outcome.interrupted() && !verifyAfterExport(fs, plan, out, err);
  if (outcome.recorded() && outcome.allFailed()) err << "\nerror: all exports failed\n";
  return exitCodeOf(outcome);
}

}  // namespace

int cmdBackupAll(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  RealFileSystem fs;
  return cmdBackupAll(args, out, err, bridge, fs);
}

int cmdBackupAll(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                 FileSystem& fs) {
  // Parse: the command line into a plan, and access to the library.
  const PlanReading reading = readExportPlan(args, ExportCommand::backupAll, bridge.ProgressSlotCount());
  const ExportPlan& plan = reading.plan;
  const exportOptions& opts = plan.options;
  if (reading.failsAt(CheckPoint::start, err)) return exitErr;
  DiscardStream silent;
  std::ostream& talk = plan.quiet ? silent : err;
  if (int code = mustAuth(talk, err, bridge); code != exitOK) return code;
  if (reading.failsAt(CheckPoint::libraryOpen, err)) return exitErr;

  // Lock: one writer per backup, for the whole run, taken before the
  // manifest starts opening and let go only after it has closed.
  auto lock = opts.dryRun ? Result<BackupLock>(BackupLock()) : lockForRun(fs, plan.outDir, plan.init);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  // Open stores: the manifest loads while the library is walked.
  std::optional<RunStores> stores;
  if (!opts.dryRun && !opts.metadataOnly) stores.emplace(fs, plan, "  ", err);

  // List: the library's tree of albums.
  talk << "loading photo library tree...\n";
  // Its own destination is no album of it, with or without a manifest.
  auto tree = bridge.ListTree(plan.outDir);
  if (!tree) {
    err << "error: " << tree.error().message << "\n";
    return exitErr;
  }
  const std::vector<CollectionNode>& nodes = tree->nodes;
  const int albums = countAlbums(nodes);
  talk << "found " << albums << " albums, building index...\n";
  if (opts.dryRun) return listPending(nodes, plan, out, err, bridge);

  // Select, export, record: what is pending, through the run driver, and
  // what the backup could not record of it.
  Result<RunOutcome> outcome = [&]() -> Result<RunOutcome> {
    if (opts.metadataOnly) return refreshTreeMetadata(fs, nodes, plan, err, bridge);
    Result<CollectedAssets> collected = selectPending(fs, nodes, plan, err, bridge, *stores);
    if (!collected) return collected.error();
    RunOutcome exported = exportCollected(fs, std::move(*collected), plan, err, bridge, *stores);
    printUnrecorded(exported, err);
    return exported;
  }();
  if (!outcome) {
    if (bridge.IsCancelled()) {
      err << "\ninterrupted while indexing: nothing was exported\n";
      return exitInterrupted;
    }
    err << "error: " << outcome.error().message << "\n";
    return exitErr;
  }

  // Summarise: the summary and the exit code.
  outcome->skippedBackups = static_cast<int64_t>(tree->skippedBackups.size());
  return summarise(fs, *outcome, plan, albums, out, err);
}

}  // namespace keepframe
