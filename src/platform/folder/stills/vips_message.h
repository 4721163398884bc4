#pragma once

#include <string>
#include <string_view>

namespace keepframe::platform::folder {

// libvips' error buffer, as collected while rendering `path`, made into one
// line: its messages in order, each once, joined by "; ", without the
// path (the caller names it once) and without the messages that name
// another file (left by a render on another thread: the buffer is the
// process's).
std::string vipsMessage(std::string_view buffer, std::string_view path);

}  // namespace keepframe::platform::folder
