#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// A one-shot notification: fired once, waited on by anyone.
class Notice;

std::shared_ptr<Notice> defaultSignalChan();
int runMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge);
int runMainWithSignal(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                      std::shared_ptr<Notice> sigCh);

}  // namespace keepframe
