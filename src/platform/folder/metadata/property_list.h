#pragma once

#include <map>
#include <string>
#include <string_view>

// The top-level dictionary of an XML property list (the form of .aae edit
// files), keeping the entries whose values are plain texts or numbers.
namespace keepframe::platform::folder {

// Keys mapped to the text of their <string>, <integer> or <real> value;
// empty when the text is not an XML property list.
std::map<std::string, std::string> parsePropertyListDict(std::string_view xml);

}  // namespace keepframe::platform::folder
