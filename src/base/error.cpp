/*
 * Turns errno values into Error objects: strerror text with a lower-case first letter, and "op
 * path: reason" messages that keep the errno.
 */
#include "base/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace keepframe {

// ENOTDIR counts as missing too, as when a parent in the path is a file.
bool Error::isNotExist() const { return sysErrno == ENOENT || sysErrno == ENOTDIR; }

std::string errnoText(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

Error sysError(std::string_view op, std::string_view path, int errnum) {
  return Error{fmt::format("{} {}: {}", op, path, errnoText(errnum)), errnum};
}

}  // namespace keepframe
