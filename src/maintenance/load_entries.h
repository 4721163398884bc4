#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "base/error.h"
#include "base/file_system.h"
#include "base/options.h"
#include "manifest/read.h"
#include "manifest/types.h"

namespace keepframe {

// Every readable entry of the backup's manifest in `format`, read without
// creating, converting or changing any file (a manifest kept in the other
// format is read where it is).
Result<manifest::Reading> loadManifestEntries(const std::string& out, const manifest::Format& format);

// For the commands: the --manifest option (default "jsonl") resolved to a
// backend; on failure "error: ..." is printed on `err` and nothing returned.
std::optional<manifest::Format> manifestFormatOption(const Args& args, std::ostream& err);

// The backup a command works on: --out (required: "error: --out is
// required") and the --manifest format; on failure the error is printed and
// nothing returned.
struct BackupTarget {
  std::string dir;
  manifest::Format format;
};
std::optional<BackupTarget> backupTargetOption(const Args& args, std::ostream& err);

// For the commands that only read a backup: an error when `dir` is not an
// existing directory, so that a mistyped --out is not taken for an empty
// backup.
Result<void> checkBackupDir(const std::string& dir);

// The backup's manifest as on disk, for the commands that only read it:
// the directory must exist, nothing is created or converted. With
// `checkIntegrity` a database must also pass its consistency check.
Result<manifest::ManifestFile> readBackupManifest(FileSystem& fs, const std::string& dir,
                                                  const manifest::Format& format, bool checkIntegrity);

// Why the manifest cannot be trusted to account for every file of the
// backup at `dir`, or nothing when it can: entries it could not read, or no
// entries at all while the backup holds files.
std::optional<std::string> untrustedManifest(const manifest::ManifestFile& m, const std::string& dir);

// The target and its manifest, for the commands that only read them; on
// failure the error is printed and nothing returned.
struct LoadedBackup {
  BackupTarget target;
  manifest::ManifestFile manifest;
  const manifest::Reading& reading() const { return manifest.reading; }
};
std::optional<LoadedBackup> loadBackupOrReport(FileSystem& fs, const Args& args, std::ostream& err,
                                               bool checkIntegrity = false);
std::optional<manifest::Reading> loadEntriesOrReport(const std::string& out, const manifest::Format& format,
                                                      std::ostream& err);

}  // namespace keepframe
