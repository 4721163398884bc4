#pragma once

#include <string>

#include "base/error.h"
#include "engine/selection.h"
#include "maintenance/failure_list.h"

// Writing the failure list of a backup (failures.jsonl in its root; the
// record and its reading live with the maintenance commands, which read it
// too).
namespace keepframe {

// Rewrites the list of `dir` (0644, the directory made 0755 when missing).
// The records go to a temporary file in the same directory that is then
// renamed over the list, so an interrupted write never loses the list.
Result<void> saveFailures(const std::string& dir, const failureMap& failures);

// Records a failure of `pa` in the list of its backup root (`dir` when the
// pending asset has no root): the latest error, time, path and album, and
// one more attempt. A failed save is ignored; the run goes on.
void appendFailure(const std::string& dir, const pendingAsset& pa, const Error& err);

}  // namespace keepframe
