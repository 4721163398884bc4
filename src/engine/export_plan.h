#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/rfc3339.h"
#include "engine/export_options.h"
#include "manifest/types.h"

// What one run of `export`, `backup-all` or `retry-failed` is to do: its
// command line and configuration read once into typed values. Nothing below
// the commands sees an option's text.
namespace keepframe {

enum class ExportCommand { album, backupAll, retryFailed };
enum class SortOrder { oldest, newest };

// Where in a command's steps a problem with its command line is reported.
// Some values are checked only once the library is open (or, for `export`,
// the album listed), so a run without library access reports that first.
enum class CheckPoint { start, libraryOpen, albumListed };

struct ExportPlan {
  std::string outDir;
  std::string album;  // --album-id as written (`export`)
  bool originals = false;
  bool includeVideos = false;
  bool noManifest = false;
  bool init = false;  // --init: may start a backup in a directory holding other files
  manifest::Format manifestFormat = "jsonl";  // resolved through the registry
  bool log = false;
  // backup-all --deep: a recorded file whose checksum no longer matches is
  // exported again, as a missing one is.
  bool deep = false;
  SortOrder sort = SortOrder::oldest;
  std::optional<Timestamp> since;
  int64_t size = 1024;     // preview longest side
  int64_t quality = 85;    // preview quality
  int64_t concurrency = 3;  // export workers, at most one per progress slot
  std::vector<std::string> excludedAlbums;  // --exclude-album patterns (`backup-all`)
  bool quiet = false;                       // --quiet: errors and the summary only
  exportOptions options;
};

// A problem with the command line and the step that reports it.
struct PlanProblem {
  CheckPoint at;
  std::string message;  // without the "error: " prefix
};

struct PlanReading {
  ExportPlan plan;
  std::vector<PlanProblem> problems;  // in the order the command reports them

  // Writes the first problem due at `point` as "error: <message>"; true when
  // there was one, and the command ends with exit code 1.
  bool failsAt(CheckPoint point, std::ostream& err) const;
};

// Reads the command line and configuration of `command` into a plan. Each
// command checks what it uses, in the order it always has: `export` its
// options, album, destination, manifest and sort first, the numbers once
// the library is open and --since once the album is listed; `backup-all`
// the same without an album, with --since beside the numbers;
// `retry-failed` only its destination and manifest. --concurrency is capped
// at `progressSlots`: every worker needs a slot of its own.
PlanReading readExportPlan(const Args& args, ExportCommand command, int64_t progressSlots);

}  // namespace keepframe
