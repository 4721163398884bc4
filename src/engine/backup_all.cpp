#include "engine/backup_all.h"

#include <fmt/format.h>

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "base/version.h"
#include "engine/command_support.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "engine/recording.h"
#include "engine/resume.h"
#include "maintenance/load_entries.h"
#include "photos/library_access.h"
#include "progress/progress_bar.h"
#include "sidecar/metadata_only.h"

namespace keepframe {

namespace {

// The albums of the tree in walk order, folders descended, with the
// directory each one backs up into.
void flattenAlbums(const std::vector<CollectionNode>& nodes, const std::string& levelDir, bool backupRoot,
                   std::vector<albumPlace>& albums) {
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

std::vector<albumPlace> albumsOf(const std::vector<CollectionNode>& nodes, const std::string& outDir) {
  std::vector<albumPlace> albums;
  flattenAlbums(nodes, outDir, true, albums);
  return albums;
}

std::vector<std::string> listedIDs(const std::vector<albumPlace>& albums, const std::vector<std::string>& exclude) {
  std::vector<std::string> ids;
  for (const albumPlace& album : albums) {
    if (!isExcluded(album.node->Name, exclude)) ids.push_back(album.node->ID);
  }
  return ids;
}

void dropCreatedBefore(collectedAssets& collected, const Timestamp& since) {
  std::vector<pendingAsset> kept;
  kept.reserve(collected.pending.size());
  for (pendingAsset& pa : collected.pending) {
    if (createdBefore(pa.asset, since)) {
      ++collected.skipped;
    } else {
      kept.push_back(std::move(pa));
    }
  }
  collected.pending = std::move(kept);
}

}  // namespace

pendingCollector::pendingCollector(const std::vector<CollectionNode>& nodes, const std::string& outDir,
                                   Bridge& bridge, const std::vector<std::string>& exclude)
    : outDir_(outDir),
      bridge_(bridge),
      exclude_(exclude),
      albums_(albumsOf(nodes, outDir)),
      listings_(bridge, listedIDs(albums_, exclude), albumListingThreads()) {}

void pendingCollector::report(const collectProgressFn& onProgress, const std::string& album,
                              std::optional<Error> err) const {
  if (onProgress) onProgress({static_cast<int64_t>(collected_.pending.size()), collected_.skipped, album, err});
}

void pendingCollector::take(const albumPlace& album, std::vector<Asset> assets, const collectOptions& options) {
  for (Asset& asset : selectForExport(std::move(assets), options.skipVideos, options.opts)) {
    // A recorded asset is done, unless the library's file is no longer the
    // one it was exported from (a photo replaced under the same name): then
    // it is exported again, in place of its earlier file.
    std::string replaces;
    if (options.m && !options.opts.metadataOnly) {
      if (std::optional<manifest::Entry> recorded = options.m->Find(asset.ID)) {
        if (!sourceChanged(*recorded, asset)) {
          ++collected_.skipped;
          continue;
        }
        replaces = recorded->Path.empty() ? recorded->Filename : recorded->Path;
        ++collected_.changed;
      }
    }
    std::string path = pathWithDateTemplate(album.dir, asset, options.opts.dateTemplate);
    collected_.pending.push_back({std::move(asset), outDir_, std::move(path), album.node->Name, std::move(replaces)});
  }
}

collectedAssets pendingCollector::collect(const collectOptions& options) {
  for (const albumPlace& album : albums_) {
    if (bridge_.IsCancelled()) break;
    const std::string& name = album.node->Name;
    if (isExcluded(name, exclude_)) {
      report(options.onProgress, name);
      continue;
    }
    auto listing = listings_.next();
    if (!listing) {
      ++collected_.unlisted;
      report(options.onProgress, name, listing.error());
      continue;
    }
    take(album, std::move(listing->assets), options);
    report(options.onProgress, name);
  }
  collectedAssets collected = std::move(collected_);
  if (options.sortNewest) sortNewestFirst(collected.pending);
  if (options.since) dropCreatedBefore(collected, *options.since);
  return collected;
}

Result<backupCounts> backupTree(const std::vector<CollectionNode>& nodes, const std::string& outDir,
                                const backupSettings& settings, std::ostream& err, Bridge& bridge,
                                const exportOptions& opts, runStores& stores) {
  pendingCollector collector(nodes, outDir, bridge, settings.exclude);
  if (auto opened = stores.opened(); !opened) return opened.error();
  if (manifest::Manifest* m = stores.manifest()) (void)dropRecordedFailures(outDir, *m, err);
  auto onProgress = [&err](const collectProgress& p) {
    if (p.err) {
      err << "  ⚠ album " << p.album << ": " << p.err->message << "\n";
    } else {
      err << "  indexing: " << p.pending << " files (" << p.skipped << " skipped)\r";
    }
    err.flush();
  };
  collectedAssets collected = collector.collect(
      {stores.manifest(), settings.skipVideos, onProgress, settings.sortNewest, settings.since, opts});
  if (bridge.IsCancelled()) return Error{"cancelled"};
  err << "  indexed " << collected.pending.size() << " files (" << collected.skipped << " skipped";
  if (collected.changed > 0) err << ", " << collected.changed << " changed since their backup";
  err << "), exporting to " << outDir << "...\n";

  auto bar = newProgressBar(err, static_cast<int>(settings.concurrency));
  manifest::LogWriter* lw = stores.logWriter();
  lw->Log(logEntry("session_start", "info", "", "", "", "", 0, 0,
                   fmt::format("version={} size={} quality={} concurrency={}", version, settings.targetSize,
                               settings.quality, settings.concurrency)));
  pipelineRun run;
  run.targetSize = settings.targetSize;
  run.quality = settings.quality;
  run.originals = settings.originals;
  run.total = static_cast<int64_t>(collected.pending.size());
  run.bar = bar.get();
  run.bridge = &bridge;
  run.m = stores.manifest();
  run.lw = lw;
  run.opts = opts;
  pipelineResult result = exportPending(collected.pending, run, settings.concurrency);
  bar->clear();
  const bool manifestSaved = stores.save();
  const bool recorded = failuresRecorded(result, err) && manifestSaved;
  lw->Log(logEntry("session_end", "info", "", "", "", "", 0, 0,
                   fmt::format("exported={} failed={} skipped={}", result.done, result.failed, collected.skipped)));
  backupCounts counts{result.done, result.failed, recorded, collected.unlisted, result.abandoned};
  counts.updated = result.updated;
  return counts;
}

namespace {

// --metadata-only: refresh the sidecars of every recorded asset of the tree.
Result<backupCounts> refreshTreeMetadata(const std::vector<CollectionNode>& nodes, const std::string& outDir,
                                         const backupSettings& settings, std::ostream& err, Bridge& bridge,
                                         const exportOptions& opts) {
  pendingCollector collector(nodes, outDir, bridge, settings.exclude);
  auto entries = loadManifestEntries(outDir, settings.format);
  if (!entries) return entries.error();
  collectedAssets collected =
      collector.collect({nullptr, settings.skipVideos, nullptr, settings.sortNewest, settings.since, opts});
  err << "  indexed " << collected.pending.size() << " metadata entries (" << collected.skipped
      << " skipped), writing sidecars to " << outDir << "...\n";
  std::vector<sidecarAsset> pending;
  pending.reserve(collected.pending.size());
  for (const pendingAsset& pa : collected.pending) pending.push_back({pa.asset, pa.root, pa.path, pa.album});
  metadataOnlyCounts counts =
      metadataOnlyPending(pending, *entries, settings.originals, bridge, sidecarOptionsOf(opts));
  return backupCounts{counts.written, counts.failed};
}

}  // namespace

int cmdBackupAll(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  backupSettings settings;
  std::string outDir = flagVal(args, "--out");
  settings.originals = hasFlag(args, "--originals");
  bool includeVideos = hasFlag(args, "--include-videos");
  settings.skipVideos = !includeVideos;
  settings.noManifest = hasFlag(args, "--no-manifest");
  std::string sort = flagValWithDefault(args, "--sort", "oldest");
  std::string since = flagVal(args, "--since");
  settings.enableLog = hasFlag(args, "--log");
  settings.exclude = flagVals(args, "--exclude-album");

  auto parsed = parseExportOptions(args, err);
  if (!parsed) return exitErr;
  exportOptions opts = *parsed;
  if (includeVideos) opts.media = "all";

  if (outDir.empty()) {
    err << "error: --out is required\n";
    return exitErr;
  }
  if (opts.metadataOnly && settings.noManifest) {
    err << "error: --metadata-only requires a manifest\n";
    return exitErr;
  }
  auto format = readManifestFormat(args, err);
  if (!format || !checkSort(sort, err)) return exitErr;
  settings.format = *format;
  settings.sortNewest = sort == "newest";

  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  auto numbers = readExportNumbers(args, settings.originals, err);
  if (!numbers) return exitErr;
  settings.targetSize = numbers->size;
  settings.quality = numbers->quality;
  settings.concurrency = numbers->concurrency;
  if (!since.empty()) {
    auto bound = parseSinceDate(since);
    if (!bound) {
      err << "error: " << bound.error().message << "\n";
      return exitErr;
    }
    settings.since = *bound;
  }

  // One writer per backup, for the whole run: taken before the manifest
  // starts opening, and let go only after it has closed.
  auto lock = opts.dryRun ? Result<BackupLock>(BackupLock()) : lockForRun(outDir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }

  // The manifest loads while the library is walked.
  std::optional<runStores> stores;
  if (!opts.dryRun && !opts.metadataOnly) {
    stores.emplace(outDir, settings.noManifest, settings.format, settings.enableLog, "  ", err);
  }
  err << "loading photo library tree...\n";
  auto tree = bridge.ListTree();
  if (!tree) {
    err << "error: " << tree.error().message << "\n";
    return exitErr;
  }
  const int albums = countAlbums(*tree);
  err << "found " << albums << " albums, building index...\n";

  if (opts.dryRun) {
    collectedAssets collected = pendingCollector(*tree, outDir, bridge, settings.exclude)
                                    .collect({nullptr, settings.skipVideos, nullptr, settings.sortNewest,
                                              settings.since, opts});
    for (const pendingAsset& pa : collected.pending) {
      out << pa.asset.ID << '\t' << pa.album << '\t' << pa.asset.Filename << '\n';
    }
    const auto total = static_cast<int64_t>(collected.pending.size());
    if (opts.jsonOut) writeJSONSummary(out, {0, 0, total});
    err << "dry-run: " << total << " assets would be exported (" << collected.skipped << " skipped)\n";
    return exitOK;
  }

  Result<backupCounts> counts = opts.metadataOnly
                                    ? refreshTreeMetadata(*tree, outDir, settings, err, bridge, opts)
                                    : backupTree(*tree, outDir, settings, err, bridge, opts, *stores);
  if (!counts) {
    if (bridge.IsCancelled()) {
      err << "\ninterrupted while indexing: nothing was exported\n";
      return exitInterrupted;
    }
    err << "error: " << counts.error().message << "\n";
    return exitErr;
  }
  int64_t exported = counts->exported, failed = counts->failed;

  if (opts.metadataOnly) {
    err << "\nwrote " << exported << " metadata sidecars across " << albums << " albums to " << outDir;
  } else if (settings.originals) {
    err << "\nexported " << exported << " original files across " << albums << " albums to " << outDir;
  } else {
    err << "\nexported " << exported << " preview files across " << albums << " albums to " << outDir;
  }
  if (counts->updated > 0) err << " (updated " << counts->updated << ")";
  if (failed > 0) err << " (" << failed << " failed)";
  if (const int64_t n = counts->unlisted; n > 0) {
    err << " (" << n << (n == 1 ? " album" : " albums") << " could not be listed)";
  }
  err << "\n";
  if (opts.jsonOut) writeJSONSummary(out, {exported, failed, exported + failed});
  const bool interrupted = counts->abandoned > 0;
  if (interrupted) reportInterrupted(counts->abandoned, err);
  // Verifying half a backup would only list what the run did not get to.
  const bool verifyFailed =
      opts.verify && !settings.noManifest && !interrupted && !verifyAfterExport(outDir, args, out, err);
  // Files the manifest does not know of are not backed up as far as the
  // next run can tell: that is an error, not a success.
  if (!counts->recorded) return exitErr;
  if (interrupted) return exitInterrupted;
  // An album that could not be listed is photos not backed up, however
  // well the rest went; a backup that fails verification is not whole.
  if (failed == 0 && counts->unlisted == 0 && !verifyFailed) return exitOK;
  // A run in which everything failed is a failure, not a success.
  if (failed > 0 && exported == 0) {
    err << "\nerror: all exports failed\n";
    return exitErr;
  }
  return exitPartial;
}

}  // namespace keepframe
