#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "base/error.h"
#include "base/options.h"
#include "manifest/types.h"

namespace keepframe {

// Every entry of the backup's manifest in `format`: opened through the
// default registry (converting a manifest kept in the other format),
// prepared for appending (which creates an empty manifest in a new backup),
// read and closed.
Result<manifest::EntryMap> loadManifestEntries(const std::string& out, const manifest::Format& format);

// For the commands: the --manifest option (default "jsonl") resolved to a
// backend, and the entries loaded; on failure "error: ..." is printed on
// `err` and nothing returned.
std::optional<manifest::Format> manifestFormatOption(const Args& args, std::ostream& err);

// The backup a command works on: --out (required: "error: --out is
// required") and the --manifest format; on failure the error is printed and
// nothing returned.
struct backupTarget {
  std::string dir;
  manifest::Format format;
};
std::optional<backupTarget> backupTargetOption(const Args& args, std::ostream& err);

// The target and its manifest entries, for the commands that only read
// them; on failure the error is printed and nothing returned.
struct loadedBackup {
  backupTarget target;
  manifest::EntryMap entries;
};
std::optional<loadedBackup> loadBackupOrReport(const Args& args, std::ostream& err);
std::optional<manifest::EntryMap> loadEntriesOrReport(const std::string& out, const manifest::Format& format,
                                                      std::ostream& err);

}  // namespace keepframe
