#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "engine/export_plan.h"
#include "engine/selection.h"
#include "manifest/types.h"
#include "photos/records.h"
#include "progress/progress_bar.h"

// Steps `export`, `backup-all` and `retry-failed` share.
namespace keepframe {

// The run's progress display on `err`: a row per worker, quiet when the
// plan asks for it.
std::unique_ptr<progressBar> displayFor(const ExportPlan& plan, std::ostream& err);

// Says once, below a run's summary line, what kind of copy the run made
// ("previews at 1024 px (not originals)") and which media it left out.
void printBackupKind(const ExportPlan& plan, const MediaLeftOut& left, std::ostream& err);
// Says, when any were, how many files the run found under a photo's name
// that are not the backup's own, and that it left them as they were.
void printForeignLeftAlone(int64_t count, std::ostream& err);
// "  2 videos not included (--media all to include them)" and the same of
// sounds, each on a line of its own, when any were left out.
void printMediaLeftOut(const MediaLeftOut& left, std::ostream& err);

// The assets of an album that take part: without --include-videos and with
// media "photos", videos and audio go first; then the option filters.
std::vector<Asset> selectForExport(std::vector<Asset> assets, const ExportPlan& plan);

// The manifest and log writer of one run. They open on a thread of their
// own, so a large manifest loads while the caller does other work (walking
// the library, say); the first call that needs them waits. A run that keeps
// a manifest must not export without one (check `opened` first), while a
// log writer that cannot be opened is only a warning (lines starting with
// `warningPrefix`). Closes the log writer, then the manifest, when it goes
// away.
class RunStores {
 public:
  // The stores the plan asks for in plan.outDir, writing through `fs`.
  RunStores(FileSystem& fs, const ExportPlan& plan, const std::string& warningPrefix, std::ostream& err);
  ~RunStores();
  RunStores(const RunStores&) = delete;
  RunStores& operator=(const RunStores&) = delete;

  // Waits for the stores; the error when the run's manifest could not be
  // opened.
  Result<void> opened();
  manifest::Manifest* manifest();
  manifest::LogWriter* logWriter();

 private:
  void open(FileSystem& fs, const std::string& outDir, bool noManifest, const manifest::Format& format, bool enableLog);
  void ready();

  std::shared_ptr<manifest::Manifest> manifest_;
  std::shared_ptr<manifest::LogWriter> logWriter_;
  std::string warningPrefix_;
  std::string warnings_;  // written while opening, printed by ready()
  std::optional<Error> manifestError_;
  std::ostream& err_;
  std::future<void> opening_;
};

// Tells that a run was stopped by a signal and how many assets it left
// undone; such a run ends with exitInterrupted.
void reportInterrupted(int64_t abandoned, std::ostream& err);

// Runs `verify` on the backup after an export, as --verify asks; true when
// it found nothing wrong.
bool verifyAfterExport(FileSystem& fs, const ExportPlan& plan, std::ostream& out, std::ostream& err);

}  // namespace keepframe
