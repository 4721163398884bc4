#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "engine/export_plan.h"
#include "engine/run_outcome.h"
#include "photos/bridge.h"

namespace keepframe {

// `export`: one album into one directory.
// Writes through `fs`; without it, the plain calls.
int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int cmdExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
              FileSystem& fs);

// Runs the given assets through the run driver into plan.outDir with the
// run's manifest, log writer and progress display, and says what it could
// not record. Fails when the manifest could not be opened, before anything
// is exported.
Result<RunOutcome> exportAssets(FileSystem& fs, const std::vector<Asset>& assets, const ExportPlan& plan,
                                std::ostream& err, Bridge& bridge);

}  // namespace keepframe
