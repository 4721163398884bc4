#include "engine/recording.h"

#include <ctime>

#include "base/paths.h"
#include "base/sha256.h"
#include "manifest/open.h"

namespace keepframe {
namespace {

// The file's path below the backup root, or the bare file name when there
// is none. Only ".." itself or a leading "../" leaves the root: an album
// directory may well be called "...".
std::string manifestPath(const std::string& root, const std::string& dir, const std::string& filename) {
  auto rel = paths::rel(paths::clean(root), paths::clean(paths::join({dir, filename})));
  if (!rel || !paths::isLocal(*rel)) return filename;
  return *rel;
}

}  // namespace

Result<void> addManifestEntryForResult(manifest::Manifest* m, const pendingAsset& pa, const ExportResult& result,
                                       std::string_view checksumMode) {
  std::string checksum;
  if (checksumMode == "sha256" && !result.Skipped) {
    auto digest = fileSHA256(paths::join({pa.path, result.Filename}));
    if (!digest) return digest.error();
    checksum = std::move(*digest);
  }
  addManifestEntry(m, pa, result, checksum);
  return {};
}

void addManifestEntry(manifest::Manifest* m, const pendingAsset& pa, const ExportResult& result,
                      const std::string& checksum) {
  if (m == nullptr) return;
  std::string root = pa.root.empty() ? pa.path : pa.root;
  m->AddEntry(manifest::NewEntryWithChecksum(pa.asset.ID, result.Filename, manifestPath(root, pa.path, result.Filename),
                                             result.Size, result.Cloud, checksum));
}

manifest::LogEntry logEntry(const std::string& event, const std::string& level, const std::string& assetID,
                            const std::string& album, const std::string& filename, const std::string& cloud,
                            int64_t size, int64_t durationMs, const std::string& message) {
  manifest::LogEntry e;
  e.Timestamp = static_cast<int64_t>(std::time(nullptr));
  e.Level = level;
  e.Event = event;
  e.AssetID = assetID;
  e.Album = album;
  e.Filename = filename;
  e.Size = size;
  e.Cloud = cloud;
  e.DurationMs = durationMs;
  e.Message = message;
  return e;
}

}  // namespace keepframe
