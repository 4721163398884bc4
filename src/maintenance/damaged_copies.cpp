/*
 * Reads the damaged manifest copies whole and answers whether any of them still mentions a backup
 * path. The search is a plain substring search for the path's raw bytes or its JSON-escaped form.
 * names extends this to sidecars by searching for the file a sidecar describes.
 */
#include "maintenance/damaged_copies.h"

#include "base/json_writer.h"
#include "base/paths.h"

namespace keepframe {
namespace {

// `text` as it stands inside a JSON string, without the quotes.
std::string jsonStringBody(const std::string& text) {
  std::string quoted;
  appendJsonString(quoted, text);
  // Drops the first and last characters, the quotes the JSON string carries.
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

DamagedCopies DamagedCopies::read(FileSystem& fs, const std::string& dir, const std::vector<std::string>& copies) {
  DamagedCopies read;
  for (const std::string& copy : copies) {
    auto text = fs.readFile(paths::join({dir, copy}));
    if (text) {
      read.texts_.push_back(std::move(*text));
    } else {
      read.unreadable_.push_back(copy + ": " + text.error().message);
    }
  }
  return read;
}

bool DamagedCopies::contains(const std::string& text) const {
  const std::string escaped = jsonStringBody(text);
  for (const std::string& copy : texts_) {
    if (copy.find(text) != std::string::npos || copy.find(escaped) != std::string::npos) return true;
  }
  return false;
}

bool DamagedCopies::names(const std::string& rel) const {
  // With no copy read, nothing is named and no escaping is done.
  if (texts_.empty()) return false;
  if (contains(rel)) return true;
  for (std::string_view sidecar : {".xmp", ".json"}) {
    if (!rel.ends_with(sidecar)) continue;
    // IMG_1.xmp describes IMG_1.<any>; IMG_1.png.xmp describes IMG_1.png.
    const std::string described = rel.substr(0, rel.size() - sidecar.size());
    const size_t slash = described.rfind('/');
    // The dot must follow the last slash: for "Trips.2020/IMG_1.xmp" only "Trips.2020/IMG_1." is
    // sought, while "Trips/IMG_1.png.xmp" also accepts "Trips/IMG_1.png" itself.
    const size_t dot = described.rfind('.');
    if (contains(described + ".") || (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                                      contains(described))) {
      return true;
    }
  }
  return false;
}

}  // namespace keepframe
