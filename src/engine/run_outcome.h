#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include "base/error.h"
#include "base/json_writer.h"
#include "engine/run_status.h"
#include "engine/selection.h"

// What one export run came to, for `export`, `backup-all` and
// `retry-failed` alike: the pipeline's counts, what the command found
// before it, whether everything was recorded. The exit code and the JSON
// summary are each made from it alone.
namespace keepframe {

struct RunOutcome {
  // The summary's total: what the run set out to do.
  int64_t total = 0;
  int64_t exported = 0;
  int64_t failed = 0;
  // Of `exported`: assets exported again because their source changed.
  int64_t updated = 0;
  // Of `exported`: assets exported again because their backup was damaged.
  int64_t repaired = 0;
  // Assets the run never finished because it was cancelled: neither
  // exported nor failed, and recorded nowhere.
  int64_t abandoned = 0;
  // Albums whose listing failed: their photos went unseen.
  int64_t unlisted = 0;
  MediaLeftOut leftOut{};  // by the --media choice
  // Of `exported`: assets placed beside a file of their name that the
  // backup does not know of, which was left as it was.
  int64_t besideForeign = 0;
  // Directories of the library left out because they hold a backup (other
  // than the run's own): their photos are in no backup of this run.
  int64_t skippedBackups = 0;
  // The failure list's first write error (append, flush, rename), or why an
  // existing list could not be read and was left alone; none when every
  // failure was recorded.
  std::optional<Error> failureListError;
  // Failed assets whose latest failure is not in the list because of it.
  int64_t unrecordedFailures = 0;
  // Why the manifest could not record every placed file or be made durable.
  std::optional<Error> manifestError;
  bool verifyFailed = false;  // --verify found the backup not whole
  // The assets had all failed before (retry-failed): failing again leaves
  // the backup as it was, a partial failure rather than an error.
  bool retrying = false;

  bool interrupted() const { return abandoned > 0; }
  // Every failure reached the failure list (an append that failed is mended
  // when the list is rewritten at the end) and every placed file the manifest.
  bool recorded() const { return !manifestError && (unrecordedFailures == 0 || !failureListError); }
  // Nothing got through, and not for want of time.
  bool allFailed() const { return exported == 0 && failed > 0 && !interrupted(); }
};

// Adds the run `part` to `total`, as if both had been one run: counts
// summed, the first errors kept.
void addRun(RunOutcome& total, RunOutcome part);

// The exit code of a run that came to `o`.
int exitCodeOf(const RunOutcome& o);

// The machine-readable summary of an export run.
void writeJson(JsonWriter& w, const RunOutcome& o);
// One compact JSON line on `out`.
void writeJSONSummary(std::ostream& out, const RunOutcome& o);

// The run's counters: listens to the events and keeps the counts of the
// outcome.
class RunTally final : public RunStatus {
 public:
  void exported(const AssetEvent& e) override;
  void failed(const AssetEvent& e) override;

  const RunOutcome& outcome() const { return outcome_; }
  RunOutcome take() { return std::move(outcome_); }

 private:
  RunOutcome outcome_;
};

}  // namespace keepframe
