/*
 * Turns a command's --out and --manifest options into a backup target and reads that backup's
 * manifest without changing anything on disk. The option helpers print their own "error: ..." line
 * on err and return nothing. loadBackupOrReport takes the target; readBackupManifest then checks
 * the directory before reading and points a failed read at manifest repair. untrustedManifest
 * judges a manifest that has already been read.
 */
#include "maintenance/load_entries.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "maintenance/backup_walk.h"
#include "manifest/open.h"

namespace keepframe {

Result<manifest::Reading> loadManifestEntries(const std::string& out, const manifest::Format& format) {
  RealFileSystem plain;  // reads only
  // Passing false skips the integrity check, so a damaged database still yields its readable
  // entries.
  auto m = manifest::ReadManifest(plain, manifest::Default, out, format, false);
  if (!m) return m.error();
  return std::move(m->reading);
}

std::optional<manifest::Format> manifestFormatOption(const Args& args, std::ostream& err) {
  auto format = manifest::formatOption(args);
  if (!format) {
    err << "error: " << format.error().message << "\n";
    return std::nullopt;
  }
  return *format;
}

std::optional<BackupTarget> backupTargetOption(const Args& args, std::ostream& err) {
  std::string dir = flagVal(args, "--out");
  if (dir.empty()) {
    err << "error: --out is required\n";
    return std::nullopt;
  }
  auto format = manifestFormatOption(args, err);
  if (!format) return std::nullopt;
  return BackupTarget{std::move(dir), std::move(*format)};
}

Result<void> checkBackupDir(const std::string& dir) {
  auto info = fs::statFile(dir);
  if (!info) {
    const Error& e = info.error();
    // Uses the errno's text when the stat failure carries one, else the error's own message.
    return errorf("no backup at {}: {}", dir, e.sysErrno != 0 ? errnoText(e.sysErrno) : e.message);
  }
  if (!info->isDir) return errorf("no backup at {}: not a directory", dir);
  return {};
}

Result<manifest::ManifestFile> readBackupManifest(FileSystem& fs, const std::string& dir,
                                                  const manifest::Format& format, bool checkIntegrity) {
  if (auto checked = checkBackupDir(dir); !checked) return checked.error();
  auto m = manifest::ReadManifest(fs, manifest::Default, dir, format, checkIntegrity);
  if (!m) return errorf("{}; keepframe manifest repair salvages what can still be read", m.error().message);
  return m;
}

std::optional<std::string> untrustedManifest(const manifest::ManifestFile& m, const std::string& dir) {
  // Unreadable entries are reported first, whether or not the directory holds files.
  if (m.reading.unreadable > 0) {
    return fmt::format("{} has {}", m.path, manifest::unreadableEntries(m.reading.unreadable));
  }
  // An empty manifest only counts when the directory holds backup files; an unset format means no
  // manifest file was there at all.
  if (!m.reading.empty() || !holdsBackupFiles(dir)) return std::nullopt;
  if (!m.format) return fmt::format("{} holds files but no manifest (downloads.jsonl or downloads.db)", dir);
  return fmt::format("{} records no files, but {} holds files", m.path, dir);
}

std::optional<manifest::Reading> loadEntriesOrReport(const std::string& out, const manifest::Format& format,
                                                      std::ostream& err) {
  RealFileSystem plain;  // reads only
  // Goes through readBackupManifest, so a missing directory is an error and not an empty backup.
  auto m = readBackupManifest(plain, out, format, false);
  if (!m) {
    err << "error: " << m.error().message << "\n";
    return std::nullopt;
  }
  return std::move(m->reading);
}

std::optional<LoadedBackup> loadBackupOrReport(FileSystem& fs, const Args& args, std::ostream& err,
                                               bool checkIntegrity) {
  auto target = backupTargetOption(args, err);
  if (!target) return std::nullopt;
  auto m = readBackupManifest(fs, target->dir, target->format, checkIntegrity);
  if (!m) {
    err << "error: " << m.error().message << "\n";
    return std::nullopt;
  }
  return LoadedBackup{std::move(*target), std::move(*m)};
}

}  // namespace keepframe
