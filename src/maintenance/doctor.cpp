#include "maintenance/doctor.h"

#include <cstdint>
#include <map>
#include <variant>

#include "base/exit_codes.h"
#include "base/file_system.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "maintenance/failure_list.h"
#include "maintenance/load_entries.h"
#include "maintenance/recorded_damage.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "photos/library_access.h"

namespace keepframe {

namespace {

// The value of one finding: a word or a count.
struct Finding {
  std::variant<std::string, int64_t> value;
};

void writeJson(JsonWriter& w, const Finding& f) {
  std::visit([&](const auto& v) { w.value(v); }, f.value);
}

std::ostream& operator<<(std::ostream& os, const Finding& f) {
  std::visit([&](const auto& v) { os << v; }, f.value);
  return os;
}

// Key -> value, printed in byte order of the keys.
using Findings = std::map<std::string, Finding>;

// Lists every album of `nodes` and below; tells each that cannot be listed
// on `err`, as backup-all does, and counts it.
int64_t countUnlistedAlbums(const std::vector<CollectionNode>& nodes, Bridge& bridge, std::ostream& err) {
  int64_t unlisted = 0;
  for (const CollectionNode& node : nodes) {
    if (node.Kind == "folder") unlisted += countUnlistedAlbums(node.Children, bridge, err);
    if (node.Kind != "album" || node.ID.empty()) continue;
    if (auto listed = bridge.ListAssets(node.ID); !listed) {
      err << "  ⚠ album " << node.Name << ": " << listed.error().message << "\n";
      ++unlisted;
    }
  }
  return unlisted;
}

// Albums the library cannot list, whose photos stay out of every backup:
// "unreadable_albums" when there are any, one problem for all of them; and
// the directories of the library left out because they hold a backup
// (`backupDir`, the one checked, aside), each told on `err` by its path and
// counted as "backups_in_library", one problem for all of them. Lists the
// whole library, so it takes as long as a backup's indexing.
int64_t checkLibrary(Findings& findings, Bridge& bridge, const std::string& backupDir, std::ostream& err) {
  auto tree = bridge.ListTree(backupDir);
  if (!tree) {
    err << "  ⚠ library tree: " << tree.error().message << "\n";
    return 1;
  }
  int64_t problems = 0;
  for (const std::string& dir : tree->skippedBackups) {
    err << "  ⚠ backup inside the library, its photos not backed up: " << dir << "\n";
  }
  if (!tree->skippedBackups.empty()) {
    findings["backups_in_library"] = {static_cast<int64_t>(tree->skippedBackups.size())};
    ++problems;
  }
  const int64_t unlisted = countUnlistedAlbums(tree->nodes, bridge, err);
  if (unlisted == 0) return problems;
  findings["unreadable_albums"] = {unlisted};
  return problems + 1;
}

// Recorded files the backup lost or holds cut short or grown: each is told
// on `err`, counted under its kind when there are any, and is one problem. The next backup-all exports them again.
int64_t checkRecordedFiles(Findings& findings, const std::string& dir, const manifest::Reading& entries,
                           std::ostream& err) {
  int64_t missing = 0, wrongSize = 0, outside = 0;
  std::map<std::string, Damage> found;  // by ID, so the lines come in one order
  RealFileSystem plain;  // doctor only reads
  entries.forEach([&](const manifest::Entry& entry) {
    if (auto damage = recordedDamage(plain, dir, entry, false)) found.emplace(entry.ID, std::move(*damage));
  });
  for (const auto& [id, damage] : found) {
    err << "  ⚠ " << damageWord(damage.kind) << ": " << damage.path << " (" << id << ")\n";
    ++(damage.kind == DamageKind::missing ? missing : damage.kind == DamageKind::wrongSize ? wrongSize : outside);
  }
  if (missing > 0) findings["files_missing"] = {missing};
  if (wrongSize > 0) findings["files_wrong_size"] = {wrongSize};
  if (outside > 0) findings["files_outside_backup"] = {outside};
  return missing + wrongSize + outside;
}

// The manifest's findings, read as it is: a manifest kept in the other
// format is a finding, not something to convert. Returns the problems.
int64_t checkManifest(Findings& findings, const std::string& dir, const manifest::Format& format, std::ostream& err) {
  RealFileSystem plain;  // doctor only reads
  auto m = manifest::ReadManifest(plain, manifest::Default, dir, format, true);
  if (!m) {
    findings["manifest"] = {"error"};
    findings["manifest_error"] = {m.error().message};
    return 1;
  }
  findings["manifest"] = {m->format.value_or(format)};
  findings["entries"] = {static_cast<int64_t>(m->reading.size())};
  if (m->format && *m->format != format) findings["manifest_requested"] = {format};
  const int64_t damaged = checkRecordedFiles(findings, dir, m->reading, err);
  // Runs with the other --manifest would read and write the other file, and
  // the two would drift apart.
  for (const auto& a : manifest::Default.adapters) {
    if (a->Format() != m->format && a->Exists(dir)) {
      findings["manifest_other"] = {a->Path(dir)};
      return damaged + 1;
    }
  }
  if (auto untrusted = untrustedManifest(*m, dir)) {
    findings["manifest_error"] = {*untrusted};
    return damaged + 1;
  }
  return damaged;
}

}  // namespace

int cmdDoctor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge) {
  Findings findings;
  int64_t problems = 0;

  // A refusal is a finding like the others, not the end of the check.
  const std::string dir = flagVal(args, "--out");
  findings["photos_access"] = {"ok"};
  if (mustAuth(err, bridge) != exitOK) {
    findings["photos_access"] = {"denied"};
    ++problems;
  } else {
    problems += checkLibrary(findings, bridge, dir, err);
  }

  if (!dir.empty()) {
    findings["out"] = {dir};
    auto info = fs::statFile(dir);
    if (!info || !info->isDir) {
      findings["backup_dir"] = {"missing"};
      ++problems;
    } else {
      findings["backup_dir"] = {"ok"};
      auto format = manifestFormatOption(args, err);
      if (!format) return exitErr;
      problems += checkManifest(findings, dir, *format, err);
      const auto failures = static_cast<int64_t>(loadFailures(dir).size());
      findings["failures"] = {failures};
      if (failures > 0) ++problems;
    }
  }

  if (hasFlag(args, "--json")) {
    findings["problems"] = {problems};
    out << encodeJsonLine(findings) << std::flush;
    if (!out) {
      err << "error: cannot write the JSON output to standard output\n";
      return exitErr;
    }
  } else {
    for (const auto& [key, value] : findings) out << key << "\t" << value << "\n";
    out << "problems\t" << problems << "\n";
  }
  return problems == 0 ? exitOK : exitPartial;
}

}  // namespace keepframe
