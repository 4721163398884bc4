#include "engine/recording.h"

#include <algorithm>
#include <ctime>

#include "base/fs.h"
#include "base/paths.h"
#include "base/sha256.h"
#include "maintenance/backup_state.h"
#include "manifest/open.h"
#include "sidecar/inspect.h"
#include "sidecar/sidecar_paths.h"

namespace keepframe {
namespace {

// The file's path below the backup root, or the bare file name when there
// is none.
std::string manifestPath(const std::string& root, const std::string& dir, const std::string& filename) {
  return paths::insideRoot(root, paths::join({dir, filename})).value_or(filename);
}

// The further files of the replaced entry that the new export did not
// place again: a companion the library no longer holds.
void removeReplacedExtraFiles(FileSystem& fs, const pendingAsset& pa, const std::string& root,
                              const std::string& placed, const ExportResult& result) {
  std::vector<std::string> kept{placed};
  for (const ExportedFile& file : result.ExtraFiles) {
    kept.push_back(paths::clean(paths::join({pa.path, file.Filename})));
  }
  for (const std::string& recorded : pa.replacesExtraFiles) {
    const std::string old = paths::clean(paths::join({root, recorded}));
    auto inside = paths::insideRoot(root, old);
    if (!inside || *inside == "." || std::find(kept.begin(), kept.end(), old) != kept.end()) continue;
    (void)fs.remove(old);  // best effort: what stays is an orphan for cleanup
  }
}

}  // namespace

Result<void> addManifestEntryForResult(FileSystem& fs, manifest::Manifest* m, const pendingAsset& pa,
                                       const ExportResult& result, ChecksumMode checksumMode) {
  std::string checksum;
  std::vector<std::string> extraChecksums;
  if (checksumMode == ChecksumMode::sha256 && !result.Skipped) {
    auto digest = fileSHA256(fs, paths::join({pa.path, result.Filename}));
    if (!digest) return digest.error();
    checksum = std::move(*digest);
    for (const ExportedFile& file : result.ExtraFiles) {
      auto extra = fileSHA256(fs, paths::join({pa.path, file.Filename}));
      if (!extra) return extra.error();
      extraChecksums.push_back(std::move(*extra));
    }
  }
  addManifestEntry(m, pa, result, checksum, extraChecksums);
  return {};
}

void addManifestEntry(manifest::Manifest* m, const pendingAsset& pa, const ExportResult& result,
                      const std::string& checksum, const std::vector<std::string>& extraChecksums) {
  if (m == nullptr) return;
  const std::string& root = pa.backupRoot();
  manifest::Entry entry = manifest::entryWithChecksum(
      pa.asset.ID, result.Filename, manifestPath(root, pa.path, result.Filename), result.Size, result.Cloud, checksum);
  // Each further file is stamped with the resource it was copied from; when
  // the two lists do not pair up, with nothing rather than a wrong stamp.
  const std::vector<SourceStamp> sources = furtherFileStamps(pa.asset);
  const bool paired = sources.size() == result.ExtraFiles.size();
  for (size_t i = 0; i < result.ExtraFiles.size(); ++i) {
    const ExportedFile& file = result.ExtraFiles[i];
    manifest::ExtraFile& recorded = entry.ExtraFiles.emplace_back(manifest::ExtraFile{
        manifestPath(root, pa.path, file.Filename), file.Size, i < extraChecksums.size() ? extraChecksums[i] : ""});
    if (paired) {
      recorded.SourceSize = sources[i].size;
      recorded.SourceMtime = sources[i].mtime;
    }
  }
  const SourceStamp source = sourceStampOf(pa.asset);
  entry.SourceSize = source.size;
  entry.SourceMtime = source.mtime;
  m->AddEntry(entry);
}

void removeReplacedFile(FileSystem& fs, const pendingAsset& pa, const ExportResult& result) {
  if (pa.replaces.empty()) return;
  const std::string root = paths::clean(pa.backupRoot());
  const std::string placed = paths::clean(paths::join({pa.path, result.Filename}));
  removeReplacedExtraFiles(fs, pa, root, placed, result);
  const std::string old = paths::clean(paths::join({root, pa.replaces}));
  // A recorded path that leaves the backup names nothing of it to remove.
  auto inside = paths::insideRoot(root, old);
  if (old == placed || !inside || *inside == ".") return;
  // The replaced entry's own files are not known here; only a sidecar that
  // describes the asset is removed.
  const AssetFiles placedFiles = assetFilesOf(pa.path, result);
  for (SidecarKind kind : {SidecarKind::xmp, SidecarKind::json}) {
    const std::string sidecar = findSidecar(old, pa.asset.ID, kind, {});
    if (sidecar == findSidecar(placed, pa.asset.ID, kind, placedFiles)) continue;  // now the new file's
    auto text = readSidecarFile(fs, sidecar);
    if (text && sidecarDescribes(*text, pa.asset.ID, kind)) (void)fs.remove(sidecar);  // best effort
  }
  (void)fs.remove(old);  // best effort: what stays is an orphan for cleanup
}

manifest::LogEntry logEntry(std::string event, std::string level) {
  manifest::LogEntry e;
  e.Timestamp = static_cast<int64_t>(std::time(nullptr));
  e.Level = std::move(level);
  e.Event = std::move(event);
  return e;
}

}  // namespace keepframe
