/*
 * Forwards each RunStatus event to every listener it was built with, in that order, so one
 * listener returns before the next hears the event. It stores the pointers without owning them and
 * without checking them, so each must be non-null and outlive the fanout.
 */
#include "engine/run_status.h"

namespace keepframe {

StatusFanout::StatusFanout(std::initializer_list<RunStatus*> listeners) : listeners_(listeners) {}

void StatusFanout::started(const RunStart& s) {
  for (RunStatus* l : listeners_) l->started(s);
}
void StatusFanout::workerBusy(int row, const pendingAsset& pa) {
  for (RunStatus* l : listeners_) l->workerBusy(row, pa);
}
void StatusFanout::workerIdle(int row) {
  for (RunStatus* l : listeners_) l->workerIdle(row);
}
void StatusFanout::progress(const RunProgress& p) {
  for (RunStatus* l : listeners_) l->progress(p);
}
void StatusFanout::exported(const AssetEvent& e) {
  for (RunStatus* l : listeners_) l->exported(e);
}
void StatusFanout::failed(const AssetEvent& e) {
  for (RunStatus* l : listeners_) l->failed(e);
}
void StatusFanout::skipped(const AssetEvent& e) {
  for (RunStatus* l : listeners_) l->skipped(e);
}
void StatusFanout::finished(const RunOutcome& o) {
  for (RunStatus* l : listeners_) l->finished(o);
}

}  // namespace keepframe
