#include "engine/run_export.h"

#include "engine/pipeline.h"
#include "engine/placement_note.h"

namespace keepframe {

RunOutcome runExport(const ExportPlan& plan, const RunServices& services, RunPending pending) {
  // The log hears the run beside the command's own listeners.
  RunLog log(services.log, pending.session);
  StatusFanout listeners{services.status, &log};
  RunServices run = services;
  run.status = &listeners;

  // Export and record every asset.
  PendingList list(std::move(pending.assets));
  PendingSource& source = pending.source ? *pending.source : list;
  RunOutcome outcome = pending.serial ? exportPendingSerial(source, plan, run) : exportPending(source, plan, run);
  // Placed files are in the backup only once the manifest that holds them
  // is saved.
  if (services.manifest) {
    if (auto saved = services.manifest->Save(); !saved) {
      outcome.manifestError = errorf("could not save the manifest: {}", saved.error().message);
    } else if (const std::string root = source.root(); !root.empty()) {
      // Every file the note names is recorded now (or was removed with its
      // failed asset). Left in place, it is only read again and cleared by
      // the next run.
      (void)clearPlacementNote(services.fs, root);  // best effort, as said
    }
  }
  return outcome;
}

void printUnrecorded(const RunOutcome& outcome, std::ostream& err) {
  if (outcome.manifestError) err << "error: " << outcome.manifestError->message << "\n";
  // An append that failed is mended when the list is rewritten at the end.
  if (outcome.unrecordedFailures > 0 && outcome.failureListError) {
    err << "error: could not record " << outcome.unrecordedFailures
        << " failures in failures.jsonl: " << outcome.failureListError->message << "\n";
  }
}

}  // namespace keepframe
