/*
 * Checks a manifest entry's recorded files against the backup on disk. recordedDamage runs each
 * recorded file through fileDamage and stops at the first problem. PlacedFiles instead answers
 * from a listing of one directory at a time, keeping that directory's descriptor open so each
 * later check inspects a file by name relative to it.
 */
#include "maintenance/recorded_damage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.h"
#include "base/paths.h"
#include "base/sha256.h"
#include "manifest/extra_files.h"

namespace keepframe {

namespace {

// Cheapest checks run first (containment, existence, size), so a deep check hashes only files that
// passed the rest.
std::optional<DamageKind> fileDamage(FileSystem& fs, const std::string& root, const manifest::RecordedFile& file,
                                     bool deep) {
  const std::string full = paths::join({root, std::string(file.path)});
  if (!paths::insideRoot(root, full)) return DamageKind::outside;
  auto info = fs.stat(full);
  // A directory at the recorded path counts as missing, not as wrong-sized.
  if (!info || info->isDir) return DamageKind::missing;
  // Nothing keepframe places is empty, so an empty file lost its content
  // even where the record holds no size.
  if (info->size == 0 || (file.size > 0 && file.size != info->size)) return DamageKind::wrongSize;
  // A file that cannot be hashed counts as a mismatch, like a differing digest.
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

PlacedFiles::~PlacedFiles() {
  if (fd_ >= 0) ::close(fd_);
}

void PlacedFiles::list(const std::string& dir) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  names_.clear();
  dir_ = dir;
  auto below = paths::insideRoot(root_, dir);
  if (!below) return;
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // The stream gets a duplicate because closedir closes the descriptor it was given, and fd_ must
  // stay open for fstatat.
  const int listed = ::dup(fd_);
  DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (!stream) {
    if (listed >= 0) ::close(listed);
    return;
  }
  const std::string prefix = *below == "." ? "" : *below + "/";
  while (const dirent* item = ::readdir(stream)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    // try_emplace keeps the first name when two paths hash alike.
    names_.try_emplace(manifest::hashPath(prefix + std::string(name)), name);
  }
  ::closedir(stream);
}

bool PlacedFiles::intact(const std::string& dir, uint64_t pathHash, int64_t size) {
  // Asking about another directory drops the held listing and reads the new one.
  if (dir != dir_) list(dir);
  auto found = names_.find(pathHash);
  // A failed listing leaves fd_ at -1, so every answer for that directory is false.
  if (fd_ < 0 || found == names_.end()) return false;
  struct stat st;
  if (::fstatat(fd_, found->second.c_str(), &st, 0) != 0 || S_ISDIR(st.st_mode)) return false;
  // Same size rule as fileDamage: empty is never intact, and a size of 0 or below is not compared.
  return st.st_size > 0 && (size <= 0 || st.st_size == size);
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
