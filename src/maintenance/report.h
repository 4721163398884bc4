#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// `report`: the number of manifest entries and of failure-list lines.
int cmdReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `status`: manifest name, entry count and number of failed assets, and
// when the library can be read the number of its assets not backed up, as
// lines or (--json) one JSON object.
int cmdStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

// `diff`: the assets of one album (--album-id) that the manifest does not
// record, or of the whole library those it does not record or that changed
// since their backup; exit 2 when there are any.
int cmdDiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);

}  // namespace keepframe
