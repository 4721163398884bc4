#include "engine/verify_repair.h"

#include <unordered_set>

#include "base/exit_codes.h"
#include "engine/backup_all.h"
#include "engine/resume.h"
#include "engine/run_export.h"
#include "maintenance/verify.h"
#include "photos/library_access.h"

namespace keepframe {

// Same command, over the real file system.
int cmdVerifyRepair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  RealFileSystem fs;
  return cmdVerifyRepair(args, out, err, bridge, fs);
}

// Runs verify, then re-exports only the assets it found damaged, with a backup-all plan and the
// run's own stores, so that each re-export is recorded in the manifest. The result is an exit
// code.
int cmdVerifyRepair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                    FileSystem& fs) {
  VerifyOutcome found = runVerify(args, out, err, fs);
  // exitOK (nothing damaged) and any code verify ended with are passed through; only a partial
  // result goes on to repair.
  if (found.code != exitPartial) return found.code;
  // Entries the manifest lost cannot be named, so no export can be told
  // to mend them; re-exporting the rest would hide that.
  if (!found.trusted) {
    err << "error: nothing repaired: the manifest must be salvaged first (keepframe manifest repair)\n";
    return exitPartial;
  }

  // Read as backup-all, so the selection walks the whole library tree rather than one album.
  const PlanReading reading = readExportPlan(args, ExportCommand::backupAll, bridge.ProgressSlotCount());
  const ExportPlan& plan = reading.plan;
  // The plan is checked in two stages: before authorisation, and after it for whatever needs the
  // library to be open.
  if (reading.failsAt(CheckPoint::start, err)) return exitErr;
  if (plan.noManifest || plan.options.dryRun || plan.options.metadataOnly) {
    err << "error: --repair records what it exports: it takes no --no-manifest, --dry-run or --metadata-only\n";
    return exitErr;
  }
  if (int code = mustAuth(err, bridge); code != exitOK) return code;
  if (reading.failsAt(CheckPoint::libraryOpen, err)) return exitErr;
  // verify has just read this backup's manifest: no guard needed.
  auto lock = lockForRun(fs, plan.outDir, true);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }
  RunStores stores(fs, plan, "  ", err);
  auto tree = bridge.ListTree(plan.outDir);
  if (!tree) {
    err << "error: " << tree.error().message << "\n";
    return exitErr;
  }
  // Counted before the selection, since assets no album still shows will drop out of it.
  const auto wanted = static_cast<int64_t>(found.damaged.size());
  auto collected = selectPending(fs, tree->nodes, plan, err, bridge, stores,
                                 std::unordered_set<std::string>(found.damaged.begin(), found.damaged.end()));
  if (!collected) {
    err << "error: " << collected.error().message << "\n";
    // A selection stopped by cancellation is reported as interrupted, not as an error.
    return bridge.IsCancelled() ? exitInterrupted : exitErr;
  }
  const RunOutcome outcome = exportCollected(fs, std::move(*collected), plan, err, bridge, stores);
  printUnrecorded(outcome, err);
  err << "\nrepaired " << outcome.repaired << " of " << wanted << " damaged assets";
  if (outcome.failed > 0) err << " (" << outcome.failed << " failed)";
  err << "\n";
  if (outcome.interrupted()) reportInterrupted(outcome.abandoned, err);
  // Precedence as in exitCodeOf: an unrecorded result first, then an interruption, then a
  // shortfall.
  if (!outcome.recorded()) return exitErr;
  if (outcome.interrupted()) return exitInterrupted;
  // An asset no album of the library still shows cannot be mended from it.
  if (outcome.repaired < wanted) {
    err << "error: " << (wanted - outcome.repaired) << " damaged assets could not be exported again\n";
    return exitPartial;
  }
  return exitOK;
}

}  // namespace keepframe
