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

void writeJson(JsonWriter& w, const RunOutcome& o) {
  w.beginObject().field("exported", o.exported).field("failed", o.failed).field("total", o.total);
  w.field("remaining", o.abandoned).field("interrupted", o.interrupted());
  w.field("videos_not_included", o.leftOut.videos).field("sounds_not_included", o.leftOut.sounds);
  w.fieldOmitEmpty("repaired", o.repaired).fieldOmitEmpty("backups_skipped", o.skippedBackups).endObject();
}

void writeJSONSummary(std::ostream& out, const RunOutcome& o) { out << encodeJsonLine(o); }

void RunTally::exported(const AssetEvent& e) {
  ++outcome_.exported;
  if (!e.asset.replaces.empty()) ++(e.asset.repairs ? outcome_.repaired : outcome_.updated);
}

void RunTally::failed(const AssetEvent&) { ++outcome_.failed; }

}  // namespace keepframe
