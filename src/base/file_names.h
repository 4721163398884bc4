#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keepframe {

// The longest file name, in bytes, that the file systems a backup lives on
// accept.
inline constexpr size_t kMaxNameBytes = 255;

// `name` as it is when it fits in kMaxNameBytes; otherwise shortened the
// same way every time: the part before the extension cut (between two
// characters, never inside one) and followed by "~" and eight hex digits of
// the SHA-256 of the whole name, then the extension (up to 16 bytes; a
// longer one counts as part of the name).
std::string fitFileName(std::string_view name);

// Whether `name` can be used as a file name inside a directory as it is: not
// empty, not "." or "..", and free of "/", "\" and NUL, so that joined to a
// directory it names an entry of that directory and nothing else.
bool isPlainFileName(std::string_view name);

}  // namespace keepframe
