#include "maintenance/load_entries.h"

#include "manifest/open.h"

namespace keepframe {

Result<manifest::EntryMap> loadManifestEntries(const std::string& out, const manifest::Format& format) {
  auto opened = manifest::Default.Open(out, format);
  if (!opened) return opened.error();
  std::shared_ptr<manifest::Manifest> m = std::move(*opened);
  if (auto prepared = m->OpenAppend(); !prepared) {
    m->Close();
    return prepared.error();
  }
  manifest::EntryMap entries = m->Entries();
  m->Close();
  return entries;
}

std::optional<manifest::Format> manifestFormatOption(const Args& args, std::ostream& err) {
  auto format = manifest::Default.ParseFormat(flagValWithDefault(args, "--manifest", "jsonl"));
  if (!format) {
    err << "error: " << format.error().message << "\n";
    return std::nullopt;
  }
  return *format;
}

std::optional<backupTarget> backupTargetOption(const Args& args, std::ostream& err) {
  std::string dir = flagVal(args, "--out");
  if (dir.empty()) {
    err << "error: --out is required\n";
    return std::nullopt;
  }
  auto format = manifestFormatOption(args, err);
  if (!format) return std::nullopt;
  return backupTarget{std::move(dir), std::move(*format)};
}

std::optional<manifest::EntryMap> loadEntriesOrReport(const std::string& out, const manifest::Format& format,
                                                      std::ostream& err) {
  auto entries = loadManifestEntries(out, format);
  if (!entries) {
    err << "error: " << entries.error().message << "\n";
    return std::nullopt;
  }
  return std::move(*entries);
}

std::optional<loadedBackup> loadBackupOrReport(const Args& args, std::ostream& err) {
  auto target = backupTargetOption(args, err);
  if (!target) return std::nullopt;
  auto entries = loadEntriesOrReport(target->dir, target->format, err);
  if (!entries) return std::nullopt;
  return loadedBackup{std::move(*target), std::move(*entries)};
}

}  // namespace keepframe
