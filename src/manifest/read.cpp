#include "manifest/read.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/fs.h"
#include "manifest/conversion.h"

namespace keepframe::manifest {

namespace {

bool isFile(const std::string& path) {
  auto info = fs::statFile(path);
  return info.ok() && !info->isDir;
}

// The file of `a` in `dir` as a reader should take it: the backend's own
// file, else the source of a conversion that was stopped before its target
// took its name (the next writer puts it back).
std::optional<std::string> fileOf(const Adapter& a, const std::string& dir, bool otherPlaced) {
  if (a.Exists(dir)) return a.Path(dir);
  const std::string aside = setAsidePath(a.Path(dir));
  if (!otherPlaced && isFile(aside)) return aside;
  return std::nullopt;
}

Result<ManifestFile> readFrom(FileSystem& fs, const Adapter& a, const std::string& path, bool checkIntegrity) {
  auto reading = a.ReadFile(fs, path, checkIntegrity);
  if (!reading) return reading.error();
  return ManifestFile{a.Format(), path, std::move(*reading)};
}

}  // namespace

Result<ManifestFile> ReadManifest(FileSystem& fs, const Registry& reg, const std::string& dir, const Format& format,
                                  bool checkIntegrity) {
  auto requested = reg.adapter(format);
  if (!requested) return requested.error();
  // The requested backend's file first, then the others in registry order.
  std::vector<std::shared_ptr<const Adapter>> order{*requested};
  for (const auto& a : reg.adapters) {
    if (a != *requested) order.push_back(a);
  }
  size_t present = 0;
  for (const auto& a : order) present += a->Exists(dir) ? 1 : 0;
  for (const auto& a : order) {
    const bool otherPlaced = present > (a->Exists(dir) ? 1u : 0u);
    if (auto path = fileOf(*a, dir, otherPlaced)) return readFrom(fs, *a, *path, checkIntegrity);
  }
  return ManifestFile{};
}

}  // namespace keepframe::manifest
