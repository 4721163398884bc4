#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace keepframe {

// Every attribute in the keepframe namespace anywhere in an XML document,
// by local name (a later one replaces an earlier one). Reading stops at the
// first malformed token; what was collected before it is kept.
std::map<std::string, std::string> inspectXMP(std::string_view data);

// `sidecar inspect <file.xmp> [--json]`: the keepframe metadata of a
// sidecar as sorted name/value lines or one JSON object.
int cmdSidecar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace keepframe
