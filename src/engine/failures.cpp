#include "engine/failures.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe {
namespace {

// Writes the records to a new file beside the list and renames it into place.
Result<void> replaceList(const std::string& dir, const failureMap& failures) {
  auto tmp = fs::createTempFunc(dir, ".failures.jsonl-*");
  if (!tmp) return tmp.error();
  auto write = [&]() -> Result<void> {
    auto file = fs::openFileFunc(*tmp, O_WRONLY | O_TRUNC, 0644);
    if (!file) return file.error();
    // Temporary files are private; the list is readable like any backup file.
    if (::fchmod(file->fd(), 0644) != 0) return sysError("chmod", *tmp, errno);
    std::string content;
    for (const auto& [id, entry] : failures) content += encodeJsonLine(entry);
    if (auto r = file->write(content); !r) return r;
    if (auto r = file->sync(); !r) return r;
    if (auto r = file->close(); !r) return r;
    return fs::renameFunc(*tmp, failuresPath(dir));
  };
  auto written = write();
  if (!written) (void)fs::removeFile(*tmp);
  return written;
}

}  // namespace

Result<void> saveFailures(const std::string& dir, const failureMap& failures) {
  if (auto made = fs::mkdirAll(dir, 0755); !made) return made;
  return replaceList(dir, failures);
}

void appendFailure(const std::string& dir, const pendingAsset& pa, const Error& err) {
  std::string root = pa.root.empty() ? dir : pa.root;
  failureMap failures = loadFailures(root);
  failureEntry& entry = failures[pa.asset.ID];
  entry.ID = pa.asset.ID;
  entry.Filename = pa.asset.Filename;
  entry.Album = pa.album;
  entry.Path = pa.path;
  entry.Error = err.message;
  entry.FailedAt = static_cast<int64_t>(std::time(nullptr));
  entry.Attempts += 1;
  (void)saveFailures(root, failures);
}

}  // namespace keepframe
