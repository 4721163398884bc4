#include "sidecar/sidecar_paths.h"

#include "base/text.h"

namespace keepframe {

namespace {

std::string withExtension(std::string_view path, std::string_view extension) {
  size_t nameStart = path.rfind('/');
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && dot >= nameStart) path = path.substr(0, dot);
  std::string out(path);
  out.append(extension);
  return out;
}

}  // namespace

bool sidecarEnabled(std::string_view option, std::string_view kind) {
  while (true) {
    size_t comma = option.find(',');
    if (trimWhiteSpace(option.substr(0, comma)) == kind) return true;
    if (comma == std::string_view::npos) return false;
    option.remove_prefix(comma + 1);
  }
}

std::string sidecarPath(std::string_view path) { return withExtension(path, ".xmp"); }
std::string jsonSidecarPath(std::string_view path) { return withExtension(path, ".json"); }

}  // namespace keepframe
