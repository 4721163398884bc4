#include "sidecar/sidecar_file.h"

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe {

Result<void> writeSidecarFile(const std::string& path, const std::string& tempPattern, std::string_view content) {
  std::string dir = paths::dir(path);
  if (auto made = fs::mkdirAll(dir, 0755); !made) return made;
  auto temp = fs::createTempFunc(dir, tempPattern);
  if (!temp) return temp.error();
  // The temporary file is private; a sidecar is as readable as the file it
  // describes, for a photo manager or another user reading the backup.
  auto written = fs::writeFileFunc(*temp, content, 0644);
  if (written) written = fs::chmodAsCreated(*temp, 0644);
  if (!written) {
    (void)fs::removeFunc(*temp);  // best effort: the old sidecar is unharmed
    return written;
  }
  if (auto renamed = fs::renameFunc(*temp, path); !renamed) {
    (void)fs::removeFunc(*temp);
    return renamed;
  }
  return {};
}

}  // namespace keepframe
