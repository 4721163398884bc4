#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/run_status.h"
#include "manifest/types.h"

// The run's log as a listener of its events: one event per finished asset
// and, for a run that opens a session, its start and end.
namespace keepframe {

// A logged session around the run (backup-all's).
struct RunSession {
  std::string opening;  // the session_start message
  int64_t skipped = 0;  // assets the run passed over before it started
};

class RunLog final : public RunStatus {
 public:
  // Logs nothing without a writer.
  RunLog(manifest::LogWriter* log, std::optional<RunSession> session) : log_(log), session_(std::move(session)) {}

  void started(const RunStart& s) override;
  void exported(const AssetEvent& e) override;
  void failed(const AssetEvent& e) override;
  void skipped(const AssetEvent& e) override;
  void finished(const RunOutcome& o) override;

 private:
  void logAsset(std::string event, std::string level, const AssetEvent& e, bool timed);

  manifest::LogWriter* log_;
  std::optional<RunSession> session_;
};

}  // namespace keepframe
