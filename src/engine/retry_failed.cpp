#include <algorithm>

#include "base/backup_lock.h"
#include "base/exit_codes.h"
#include "base/options.h"
#include "base/paths.h"
#include "engine/command_support.h"
#include "engine/failure_commands.h"
#include "engine/failures.h"
#include "engine/pipeline.h"
#include "maintenance/load_entries.h"
#include "manifest/types.h"

namespace keepframe {

int cmdRetryFailed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  std::string outDir = flagVal(args, "--out");
  if (outDir.empty()) {
    err << "error: --out is required\n";
    return exitErr;
  }
  if (auto exists = checkBackupDir(outDir); !exists) {
    err << "error: " << exists.error().message << "\n";
    return exitErr;
  }
  // One writer per backup, for the whole run.
  auto lock = lockBackup(outDir);
  if (!lock) {
    err << "error: " << lock.error().message << "\n";
    return exitErr;
  }
  failureMap failures = loadFailures(outDir);
  if (failures.empty()) {
    err << "error: no failures found in " << paths::join({outDir, "failures.jsonl"}) << "\n";
    return exitErr;
  }

  // The map iterates in ID order, the order of the retry.
  std::vector<pendingAsset> pending;
  for (const auto& [id, failure] : failures) {
    pendingAsset pa;
    pa.asset.ID = failure.ID;
    pa.asset.Filename = failure.Filename;
    pa.root = outDir;
    pa.path = failure.Path;
    pa.album = failure.Album;
    pending.push_back(std::move(pa));
  }

  auto bar = newProgressBar(err, 1);
  pipelineRun run;
  run.targetSize = 1024;
  run.quality = 85;
  run.originals = false;
  run.total = static_cast<int64_t>(pending.size());
  run.bar = bar.get();
  run.bridge = &bridge;
  run.lw = manifest::NoopLogWriter.get();
  pipelineResult result = exportPendingSerial(pending, run);
  bar->clear();
  bool recorded = failuresRecorded(result, err);

  if (hasFlag(args, "--clear-on-success") && !result.exportedIDs.empty()) {
    // Re-read: the run itself rewrote the records of assets that failed again.
    failureMap remaining = loadFailures(outDir);
    for (const std::string& id : result.exportedIDs) remaining.erase(id);
    if (auto saved = saveFailures(outDir, remaining); !saved) {
      err << "error: could not clear the retried failures from failures.jsonl: " << saved.error().message << "\n";
      recorded = false;
    }
  }
  writeJSONSummary(out, {result.done, result.failed, static_cast<int64_t>(pending.size())});
  if (!recorded) return exitErr;
  return result.failed > 0 ? exitPartial : exitOK;
}

}  // namespace keepframe
