/*
 * Turns libvips' error buffer into one line for the render of one file. The buffer is cut at
 * newlines and each line is trimmed. Lines that are blank or that name another file are dropped,
 * and a libheif code line is appended to the message before it. Each remaining message has every
 * form of the path removed and is kept only the first time it appears, so the order is that of the
 * buffer.
 */
#include "platform/folder/stills/vips_message.h"

#include <algorithm>
#include <vector>

namespace keepframe::platform::folder {
namespace {

std::string_view trimmed(std::string_view s) {
  const char* blanks = " \t\r";
  const size_t first = s.find_first_not_of(blanks);
  // A line of nothing but blanks comes back empty, and the caller skips it.
  if (first == std::string_view::npos) return {};
  // With "  ab \r" the first kept character is at 2 and the last at 3, so the result has length 3
  // - 2 + 1 = 2, which is "ab".
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

void eraseAll(std::string& text, std::string_view what) {
  // The search restarts at `at` itself, because the erase has pulled the following text back to
  // that position.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Whether the message names a file other than `path`: libvips starts a
// message with the file's path and a colon, or quotes the path in it.
bool namesAnotherFile(std::string_view line, std::string_view path) {
  // Only a line that starts with '/' can begin with a path.
  if (line.starts_with('/')) {
    const size_t colon = line.find(": ");
    if (colon != std::string_view::npos && line.substr(0, colon) != path) return true;
  }
  const size_t open = line.find("\"/");
  if (open == std::string_view::npos) return false;
  const size_t close = line.find('"', open + 1);
  return close != std::string_view::npos && line.substr(open + 1, close - open - 1) != path;
}

}  // namespace

std::string vipsMessage(std::string_view buffer, std::string_view path) {
  std::vector<std::string> messages;
  size_t start = 0;
  // The bound is `<=` so that a last line without a newline is still read. When the buffer ends in
  // '\n', the empty piece after it is skipped as blank.
  while (start <= buffer.size()) {
    size_t end = std::min(buffer.find('\n', start), buffer.size());
    std::string_view line = trimmed(buffer.substr(start, end - start));
    start = end + 1;
    if (line.empty() || namesAnotherFile(line, path)) continue;
    // libheif puts its error code on a line of its own: "(2.100)".
    if (line.starts_with('(') && !messages.empty()) {
      messages.back() += " " + std::string(line);
      continue;
    }
    std::string message(line);
    // The longer forms are erased before the bare path. Otherwise `"/a.heic" bad` would first
    // become `"" bad` and the quotes would stay.
    eraseAll(message, std::string("\"") + std::string(path) + "\" ");
    eraseAll(message, std::string(path) + ": ");
    eraseAll(message, path);
    message = std::string(trimmed(message));
    if (!message.empty() && std::find(messages.begin(), messages.end(), message) == messages.end()) {
      messages.push_back(std::move(message));
    }
  }
  std::string out;
  for (const std::string& message : messages) out += (out.empty() ? "" : "; ") + message;
  return out;
}

}  // namespace keepframe::platform::folder
