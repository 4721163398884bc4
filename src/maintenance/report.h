#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// `report`: the number of manifest entries and of failure-list lines.
int cmdReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `status`: manifest name, entry count and number of failed assets, as
// lines or (--json) one JSON object.
int cmdStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `diff`: the assets of one album that the manifest does not record.
int cmdDiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

}  // namespace keepframe
