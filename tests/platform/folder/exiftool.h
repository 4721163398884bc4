#pragma once

#include <string>
#include <vector>

namespace keepframe::platform::folder::testing {

// exiftool's values of `tags` in the file at `path`, one for each tag, in
// order: numbers as numbers (-n), "-" for a tag the file does not hold.
std::vector<std::string> exiftoolValues(const std::string& path, const std::vector<std::string>& tags);

// The same for several files in one run of exiftool: a row for each file,
// in order.
std::vector<std::vector<std::string>> exiftoolRows(const std::vector<std::string>& paths,
                                                   const std::vector<std::string>& tags);

}  // namespace keepframe::platform::folder::testing
