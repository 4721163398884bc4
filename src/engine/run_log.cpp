/*
 * Turns run events into manifest log entries through a LogWriter. Each finished asset gives one
 * entry whenever a writer is set; session_start and session_end entries also need a session, and
 * the end entry's skipped count comes from that session rather than from the outcome.
 */
#include "engine/run_log.h"

#include <fmt/format.h>

#include "engine/recording.h"
#include "engine/run_outcome.h"

namespace keepframe {
namespace {

// duration_cast truncates toward zero, so 1.9 ms is logged as 1.
int64_t wholeMillis(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

void RunLog::started(const RunStart&) {
  if (!log_ || !session_) return;
  manifest::LogEntry start = logEntry("session_start", "info");
  start.Message = session_->opening;
  log_->Log(start);
}

void RunLog::exported(const AssetEvent& e) { logAsset("export_done", "info", e, true); }

void RunLog::failed(const AssetEvent& e) { logAsset("export_fail", "error", e, true); }

// Nothing was exported, so nothing took time.
void RunLog::skipped(const AssetEvent& e) { logAsset("export_skip", "info", e, false); }

void RunLog::finished(const RunOutcome& o) {
  if (!log_ || !session_) return;
  manifest::LogEntry end = logEntry("session_end", "info");
  end.Message = fmt::format("exported={} failed={} skipped={}", o.exported, o.failed, session_->skipped);
  log_->Log(end);
}

// Album, ID and Size are filled on every path.
void RunLog::logAsset(std::string event, std::string level, const AssetEvent& e, bool timed) {
  if (!log_) return;
  manifest::LogEntry entry = logEntry(std::move(event), std::move(level));
  entry.AssetID = e.asset.asset.ID;
  entry.Album = e.asset.album;
  entry.Size = e.result.Size;
  // A failure always logs its duration; `timed` only decides for successful entries, so skipped
  // ones carry none.
  if (e.error) {
    // The library's name: a failed export may have made no file.
    entry.Filename = e.asset.asset.Filename;
    entry.DurationMs = wholeMillis(e.duration);
    entry.Message = e.error->message;
  } else {
    entry.Filename = e.result.Filename;
    entry.Cloud = e.result.Cloud;
    if (timed) entry.DurationMs = wholeMillis(e.duration);
  }
  log_->Log(entry);
}

}  // namespace keepframe
