#include "engine/backup_all.h"

#include <fmt/format.h>

#include "base/exit_codes.h"
#include "base/version.h"
#include "engine/album_listing.h"
#include "engine/command_support.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "engine/recording.h"
#include "maintenance/load_entries.h"
#include "photos/library_access.h"
#include "progress/progress_bar.h"
#include "sidecar/metadata_only.h"

namespace keepframe {

namespace {

struct walkState {
  const std::string& root;
  Bridge& bridge;
  bool skipVideos;
  const collectProgressFn& onProgress;
  manifest::Manifest* m;
  const std::vector<std::string>& exclude;
  const exportOptions& opts;
  collectedAssets collected;
};

void reportProgress(walkState& state, const std::string& album, std::optional<Error> err = std::nullopt) {
  if (state.onProgress) {
    state.onProgress({static_cast<int64_t>(state.collected.pending.size()), state.collected.skipped, album, err});
  }
}

struct albumPlace {
  const CollectionNode* node;
  std::string dir;
};

// The albums of the tree in walk order, folders descended, with the
// directory each one backs up into.
void flattenAlbums(const std::vector<CollectionNode>& nodes, const std::string& levelDir,
                   std::vector<albumPlace>& albums) {
  std::vector<std::string> dirs = collectionDirectories(levelDir, nodes);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const CollectionNode& node = nodes[i];
    if (node.Kind == "folder") {
      flattenAlbums(node.Children, dirs[i], albums);
    } else if (node.Kind == "album" && !node.ID.empty()) {
      albums.push_back({&node, std::move(dirs[i])});
    }
  }
}

void collectListing(walkState& state, const albumPlace& album, std::vector<Asset> assets) {
  for (Asset& asset : selectForExport(std::move(assets), state.skipVideos, state.opts)) {
    if (state.m && !state.opts.metadataOnly && state.m->Has(asset.ID)) {
      ++state.collected.skipped;
      continue;
    }
    std::string path = pathWithDateTemplate(album.dir, asset, state.opts.dateTemplate);
    state.collected.pending.push_back({std::move(asset), state.root, std::move(path), album.node->Name});
  }
}

void collectAlbums(walkState& state, const std::vector<CollectionNode>& nodes) {
  std::vector<albumPlace> albums;
  flattenAlbums(nodes, state.root, albums);
  std::vector<std::string> listed;
  for (const albumPlace& album : albums) {
    if (!isExcluded(album.node->Name, state.exclude)) listed.push_back(album.node->ID);
  }
  AlbumListings listings(state.bridge, std::move(listed), albumListingThreads());
  for (const albumPlace& album : albums) {
    if (state.bridge.IsCancelled()) return;
    const std::string& name = album.node->Name;
    if (isExcluded(name, state.exclude)) {
      reportProgress(state, name);
      continue;
    }
    auto listing = listings.next();
    if (!listing) {
      reportProgress(state, name, listing.error());
      continue;
    }
    collectListing(state, album, std::move(listing->assets));
    reportProgress(state, name);
  }
}

}  // namespace

collectedAssets collectPendingAssets(const std::vector<CollectionNode>& nodes, const std::string& outDir,
                                     Bridge& bridge, bool skipVideos, const collectProgressFn& onProgress,
                                     manifest::Manifest* m, bool sortNewest, const std::vector<std::string>& exclude,
                                     const std::optional<Timestamp>& since, const exportOptions& opts) {
  walkState state{outDir, bridge, skipVideos, onProgress, m, exclude, opts, {}};
  collectAlbums(state, nodes);
  collectedAssets collected = std::move(state.collected);
  if (sortNewest) sortNewestFirst(collected.pending);
  if (since) {
    std::vector<pendingAsset> kept;
    kept.reserve(collected.pending.size());
    for (pendingAsset& pa : collected.pending) {
      if (createdBefore(pa.asset, *since)) {
        ++collected.skipped;
      } else {
        kept.push_back(std::move(pa));
      }
    }
    collected.pending = std::move(kept);
  }
  return collected;
}

Result<backupCounts> backupTree(const std::vector<CollectionNode>& nodes, const std::string& outDir,
                                const backupSettings& settings, std::ostream& err, Bridge& bridge,
                                const exportOptions& opts) {
  runStores stores(outDir, settings.noManifest, settings.format, settings.enableLog, "  ", err);
  auto onProgress = [&err](const collectProgress& p) {
    if (p.err) {
      err << "  ⚠ album " << p.album << ": " << p.err->message << "\n";
    } else {
      err << "  indexing: " << p.pending << " files (" << p.skipped << " skipped)\r";
    }
    err.flush();
  };
  collectedAssets collected = collectPendingAssets(nodes, outDir, bridge, settings.skipVideos, onProgress,
                                                   stores.manifest(), settings.sortNewest, settings.exclude,
                                                   settings.since, opts);
  if (bridge.IsCancelled()) return Error{"cancelled"};
  err << "  indexed " << collected.pending.size() << " files (" << collected.skipped << " skipped), exporting to "
      << outDir << "...\n";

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
  stores.save();
  lw->Log(logEntry("session_end", "info", "", "", "", "", 0, 0,
                   fmt::format("exported={} failed={} skipped={}", result.done, result.failed, collected.skipped)));
  return backupCounts{result.done, result.failed};
}

namespace {

// --metadata-only: refresh the sidecars of every recorded asset of the tree.
Result<backupCounts> refreshTreeMetadata(const std::vector<CollectionNode>& nodes, const std::string& outDir,
                                         const backupSettings& settings, std::ostream& err, Bridge& bridge,
                                         const exportOptions& opts) {
  auto entries = loadManifestEntries(outDir, settings.format);
  if (!entries) return entries.error();
  collectedAssets collected = collectPendingAssets(nodes, outDir, bridge, settings.skipVideos, nullptr, nullptr,
                                                   settings.sortNewest, settings.exclude, settings.since, opts);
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

  err << "loading photo library tree...\n";
  auto tree = bridge.ListTree();
  if (!tree) {
    err << "error: " << tree.error().message << "\n";
    return exitErr;
  }
  const int albums = countAlbums(*tree);
  err << "found " << albums << " albums, building index...\n";

  if (opts.dryRun) {
    collectedAssets collected = collectPendingAssets(*tree, outDir, bridge, settings.skipVideos, nullptr, nullptr,
                                                     settings.sortNewest, settings.exclude, settings.since, opts);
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
                                    : backupTree(*tree, outDir, settings, err, bridge, opts);
  if (!counts) {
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
  if (failed > 0) err << " (" << failed << " failed)";
  err << "\n";
  if (opts.jsonOut) writeJSONSummary(out, {exported, failed, exported + failed});
  if (opts.verify && !settings.noManifest && !verifyAfterExport(outDir, args, out, err) && failed == 0) {
    failed = 1;
  }
  if (failed == 0) return exitOK;
  // A run in which everything failed is a failure, not a success.
  if (exported == 0) {
    err << "\nerror: all exports failed\n";
    return exitErr;
  }
  return exitPartial;
}

}  // namespace keepframe
