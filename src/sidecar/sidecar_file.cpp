#include "sidecar/sidecar_file.h"

#include "base/atomic_file.h"
#include "base/fs.h"
#include "base/paths.h"

namespace keepframe {

Result<void> writeSidecarFile(FileSystem& fs, const std::string& path, const std::string& tempPattern,
                              std::string_view content) {
  if (auto made = fs.mkdirAll(paths::dir(path), 0755); !made) return made;
  // A sidecar is as readable as the file it describes, for a photo manager
  // or another user reading the backup.
  return writeFileAtomically(fs, path, tempPattern, content, 0644);
}

}  // namespace keepframe
