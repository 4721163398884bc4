#include "engine/run_outcome.h"

#include "base/exit_codes.h"

namespace keepframe {

int exitCodeOf(const RunOutcome& o) {
  // Files the manifest does not know of are not backed up as far as the
  // next run can tell: that is an error, not a success.
  if (!o.recorded()) return exitErr;
  if (o.interrupted()) return exitInterrupted;
  // A run in which everything failed is a failure, not a success.
  if (o.allFailed() && !o.retrying) return exitErr;
  // An album that could not be listed is photos not backed up, however
  // well the rest went; a backup that fails verification is not whole.
  if (o.failed > 0 || o.unlisted > 0 || o.verifyFailed) return exitPartial;
  return exitOK;
}

void addRun(RunOutcome& total, RunOutcome part) {
  total.total += part.total;
  total.exported += part.exported;
  total.failed += part.failed;
  total.updated += part.updated;
  total.repaired += part.repaired;
  total.abandoned += part.abandoned;
  total.unlisted += part.unlisted;
  total.leftOut += part.leftOut;
  total.besideForeign += part.besideForeign;
  total.skippedBackups += part.skippedBackups;
  if (!total.failureListError) total.failureListError = std::move(part.failureListError);
  total.unrecordedFailures += part.unrecordedFailures;
  if (!total.manifestError) total.manifestError = std::move(part.manifestError);
  total.verifyFailed = total.verifyFailed || part.verifyFailed;
  total.retrying = total.retrying || part.retrying;
}

void writeJson(JsonWriter& w, const RunOutcome& o) {
  w.beginObject().field("exported", o.exported).field("failed", o.failed).field("total", o.total);
  w.field("remaining", o.abandoned).field("interrupted", o.interrupted());
  w.field("videos_not_included", o.leftOut.videos).field("sounds_not_included", o.leftOut.sounds);
  w.fieldOmitEmpty("repaired", o.repaired).fieldOmitEmpty("foreign_files_left", o.besideForeign);
  w.fieldOmitEmpty("backups_skipped", o.skippedBackups).endObject();
}

void writeJSONSummary(std::ostream& out, const RunOutcome& o) { out << encodeJsonLine(o); }

void RunTally::exported(const AssetEvent& e) {
  ++outcome_.exported;
  if (!e.asset.replaces.empty()) ++(e.asset.repairs ? outcome_.repaired : outcome_.updated);
  if (e.besideForeign) ++outcome_.besideForeign;
}

void RunTally::failed(const AssetEvent&) { ++outcome_.failed; }

}  // namespace keepframe
