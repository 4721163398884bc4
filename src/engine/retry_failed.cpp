#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include "base/backup_names.h"
#include "base/exit_codes.h"
#include "base/paths.h"
#include "base/quote.h"
#include "engine/command_support.h"
#include "engine/export_one.h"
#include "engine/export_plan.h"
#include "engine/failure_commands.h"
#include "engine/failures.h"
#include "engine/resume.h"
#include "engine/run_export.h"
#include "engine/run_printer.h"
#include "maintenance/load_entries.h"
#include "manifest/entry_kind.h"
#include "manifest/open.h"
#include "manifest/types.h"

namespace keepframe {
namespace {

// `path` made absolute against the current directory, cleaned.
std::string absolute(const std::string& path) {
  if (paths::isAbs(path)) return paths::clean(path);
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? paths::clean(path) : paths::join({cwd, path});
}

// Whether the backup holds originals: an entry of one says so. An
// originals backup can hold a preview (an earlier retry made it one), a
// backup of previews never an original.
bool backsUpOriginals(manifest::Manifest& m) {
  for (const auto& [id, entry] : m.Entries()) {
    if (!manifest::isPreviewEntry(entry)) return true;
  }
  return false;
}

// What a retry of a record exports: what the failed export was to make, or,
// for a record that does not say, the backup's own kind with the plan's
// preview settings.
using RetryKind = std::tuple<bool, int64_t, int64_t, PreviewFormat>;  // originals, size, quality, format

RetryKind retryKindOf(const ExportKind& kind, const ExportPlan& plan, bool originalsBackup) {
  const bool originals = kind.Mode.empty() ? originalsBackup : kind.Mode == kOriginalsMode;
  if (originals) return {true, 0, 0, PreviewFormat::jpeg};
  return {false, kind.PreviewSize > 0 ? kind.PreviewSize : plan.size,
          kind.PreviewQuality > 0 ? kind.PreviewQuality : plan.quality,
          previewFormatNamed(kind.PreviewFormat).value_or(plan.options.format)};
}

ExportPlan planOf(const ExportPlan& plan, const RetryKind& kind) {
  ExportPlan retry = plan;
  std::tie(retry.originals, retry.size, retry.quality, retry.options.format) = kind;
  if (retry.originals) {
    retry.size = plan.size;
    retry.quality = plan.quality;
  }
  return retry;
}

}  // namespace

Result<std::string> retryDestination(const std::string& outDir, const std::string& storedPath) {
  const std::string stored = paths::clean(storedPath);
  // A path recorded as the run used it: below --out as written then and
  // now, or below the same directory reached another way.
  std::optional<std::string> inside = paths::insideRoot(outDir, stored);
  if (!inside) inside = paths::insideRoot(absolute(outDir), absolute(stored));
  // A relative path that does not name --out stays inside when taken
  // relative to it.
  if (!inside && !paths::isAbs(stored) && paths::isLocal(stored)) inside = stored;
  if (!inside) return errorf("failure record path {} lies outside the backup {}", quote(storedPath), outDir);
  const std::string first = inside->substr(0, inside->find('/'));
  if (first == kOwnDirName || first.starts_with(kStagingDirName)) {
    return errorf("failure record path {} lies in the backup's own bookkeeping", quote(storedPath));
  }
  return paths::join({outDir, *inside});
}

int cmdRetryFailed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  RealFileSystem fs;
  return cmdRetryFailed(args, out, err, bridge, fs);
}

int cmdRetryFailed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                   FileSystem& fs) {
  const PlanReading reading = readExportPlan(args, ExportCommand::retryFailed, bridge.ProgressSlotCount());
  const ExportPlan& plan = reading.plan;
  const std::string& outDir = plan.outDir;
  if (reading.failsAt(CheckPoint::start, err)) return exitErr;
  if (auto exists = checkBackupDir(outDir); !exists) {
    err << "error: " << exists.error().message << "\n";
    return exitErr;
  }
  // Nothing failed, so nothing is wrong: a scheduled retry after a clean
  // run must not read as a failure.
  auto noFailures = [&] {
    err << "nothing to retry: no failures recorded in " << paths::join({outDir, kFailureListName}) << "\n";
    return exitOK;
  };
  // Told before the lock is made: a refused command leaves nothing behind.
  if (loadFailures(outDir).empty()) return noFailures();
  // One writer per backup, for the whole run.
  // Its failure list says keepframe has written here: no guard needed.
  auto lock = lockForRun(fs, outDir, true);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }
  const FailureMap failures = loadFailures(outDir);
  if (failures.empty()) return noFailures();
  // A retry that succeeds is an export like any other: recorded in the
  // manifest, so that backup-all does not export the asset a second time.
  // retry-failed has no --manifest: it records into the backup's own kind
  // of manifest rather than converting it to the configured one.
  ExportPlan recording = plan;
  recording.manifestFormat = manifest::Default.FormatInUse(outDir, plan.manifestFormat);
  RunStores stores(fs, recording, "", err);
  if (auto opened = stores.opened(); !opened) {
    err << "error: " << opened.error().message << "\n";
    return exitErr;
  }
  manifest::Manifest& m = *stores.manifest();
  // What could not be dropped stays listed; dropping reports its own trouble.
  (void)dropRecordedFailures(fs, outDir, m, err);

  // The map iterates in ID order, the order of the retry. Assets exported
  // since they failed are not exported again; a record that would place a
  // file outside the backup fails on its own. Each record is retried as what
  // it failed to export, one run per kind.
  const bool originalsBackup = backsUpOriginals(m);
  std::map<RetryKind, RunPending> runs;
  int64_t refused = 0, retried = 0;
  for (const auto& [id, failure] : failures) {
    if (m.Has(id)) continue;
    auto dir = retryDestination(outDir, failure.Path);
    if (!dir) {
      err << "❌ " << failure.Filename << ": " << dir.error().message << "\n";
      ++refused;
      continue;
    }
    pendingAsset pa;
    pa.asset.ID = failure.ID;
    pa.asset.Filename = failure.Filename;
    pa.root = outDir;
    pa.path = std::move(*dir);
    pa.album = failure.Album;
    RunPending& run = runs[retryKindOf(failure.Kind, plan, originalsBackup)];
    run.serial = true;
    run.assets.push_back(std::move(pa));
    ++retried;
  }

  RunPrinter printer(displayFor(plan, err));
  RunOutcome outcome;
  // The kind the summary tells of: the last run's, originals when any are.
  ExportPlan shown = plan;
  for (auto& [kind, run] : runs) {
    shown = planOf(plan, kind);
    if (outcome.interrupted()) {
      outcome.abandoned += static_cast<int64_t>(run.assets.size());
      continue;
    }
    addRun(outcome, runExport(shown, RunServices(fs, bridge, printer, &m, stores.logWriter()), std::move(run)));
  }
  printUnrecorded(outcome, err);
  outcome.total = retried + refused;
  outcome.failed += refused;
  outcome.retrying = true;

  // Counted from the list as the run left it: a record is cleared only
  // once the rewrite that drops it has happened.
  const FailureMap left = loadFailures(outDir);
  int64_t cleared = 0;
  for (const auto& [id, failure] : failures) cleared += left.contains(id) ? 0 : 1;

  writeJSONSummary(out, outcome);
  err << "\nexported " << outcome.exported << " photos to " << outDir;
  if (outcome.failed > 0) err << " (" << outcome.failed << " failed)";
  err << "\n";
  printBackupKind(shown, outcome.leftOut, err);
  printForeignLeftAlone(outcome.besideForeign, err);
  if (cleared > 0) {
    err << "cleared " << cleared << (cleared == 1 ? " record" : " records")
        << " from failures.jsonl: the assets are in the backup\n";
  }
  if (outcome.interrupted()) reportInterrupted(outcome.abandoned, err);
  return exitCodeOf(outcome);
}

}  // namespace keepframe
