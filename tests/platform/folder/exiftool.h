#pragma once

#include <string>
#include <vector>

namespace keepframe::platform::folder::testing {

// exiftool's values of `tags` in the file at `path`, one for each tag, in
// order: numbers as numbers (-n), "-" for a tag the file does not hold.
std::vector<std::string> exiftoolValues(const std::string& path, const std::vector<std::string>& tags);

}  // namespace keepframe::platform::folder::testing
