#include "sidecar/sidecar_file.h"

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe {

Result<void> writeSidecarFile(const std::string& path, const std::string& tempPattern, std::string_view content) {
  std::string dir = paths::dir(path);
  if (auto made = fs::mkdirAll(dir, 0755); !made) return made;
  auto temp = fs::createTempFunc(dir, tempPattern);
  if (!temp) return temp.error();
  // 0644 only applies to a file that has to be created; the temporary file
  // exists already and keeps its owner-only permissions.
  if (auto written = fs::writeFileFunc(*temp, content, 0644); !written) {
    (void)fs::removeFunc(*temp);
    return written;
  }
  if (auto renamed = fs::renameFunc(*temp, path); !renamed) {
    (void)fs::removeFunc(*temp);
    return renamed;
  }
  return {};
}

}  // namespace keepframe
