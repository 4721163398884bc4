#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "engine/export_plan.h"
#include "photos/bridge.h"

namespace keepframe {

// `export`: one album into one directory.
// Writes through `fs`; without it, the plain calls.
int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
              FileSystem& fs);

struct ExportCounts {
  int64_t exported = 0;
  int64_t failed = 0;
  bool recorded = true;  // false when placed files could not all be recorded
  int64_t abandoned = 0;  // assets left undone by a cancellation
};

// Runs the given assets through the pipeline into plan.outDir with the
// run's manifest, log writer and progress display, and saves the manifest.
// Fails when the manifest could not be opened, before anything is exported.
Result<ExportCounts> exportAssets(FileSystem& fs, const std::vector<Asset>& assets, const ExportPlan& plan,
                                  std::ostream& err, Bridge& bridge);

}  // namespace keepframe
