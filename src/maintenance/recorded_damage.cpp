#include "maintenance/recorded_damage.h"

#include "base/fs.h"
#include "base/paths.h"
#include "base/sha256.h"
#include "manifest/extra_files.h"

namespace keepframe {

namespace {

std::optional<DamageKind> fileDamage(FileSystem& fs, const std::string& root, const manifest::RecordedFile& file,
                                     bool deep) {
  const std::string full = paths::join({root, std::string(file.path)});
  if (!paths::insideRoot(root, full)) return DamageKind::outside;
  auto info = fs.stat(full);
  if (!info || info->isDir) return DamageKind::missing;
  // Nothing keepframe places is empty, so an empty file lost its content
  // even where the record holds no size.
  if (info->size == 0 || (file.size > 0 && file.size != info->size)) return DamageKind::wrongSize;
  if (deep && !file.checksum.empty()) {
    auto digest = fileSHA256(fs, full);
    if (!digest || *digest != file.checksum) return DamageKind::checksumMismatch;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Damage> recordedDamage(FileSystem& fs, const std::string& root, const manifest::Entry& entry, bool deep) {
  for (const manifest::RecordedFile& file : manifest::recordedFiles(entry)) {
    if (auto kind = fileDamage(fs, root, file, deep)) return Damage{*kind, std::string(file.path)};
  }
  return std::nullopt;
}

const char* damageWord(DamageKind kind) {
  switch (kind) {
    case DamageKind::outside:
      return "outside-backup";
    case DamageKind::missing:
      return "missing";
    case DamageKind::wrongSize:
      return "wrong-size";
    case DamageKind::checksumMismatch:
      return "checksum-mismatch";
  }
  return "damaged";
}

}  // namespace keepframe
