#include "maintenance/verify.h"

#include <algorithm>

#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/options.h"
#include "base/paths.h"
#include "base/sha256.h"
#include "base/stop_request.h"
#include "base/text.h"
#include "maintenance/load_entries.h"
#include "manifest/extra_files.h"
#include "sidecar/inspect.h"
#include "sidecar/sidecar_data.h"
#include "sidecar/sidecar_paths.h"
#include "sidecar/xmp.h"

namespace keepframe {

namespace {

// The sidecar as shown to the user: relative to the backup when it lies
// inside it, else in full.
std::string shownSidecarPath(const std::string& dir, const std::string& sidecar) {
  return paths::insideRoot(dir, sidecar).value_or(sidecar);
}

struct FileCheck {
  int problems = 0;
  bool present = false;    // exists and is not empty
  bool unchecked = false;  // --deep, but no checksum recorded to compare with
};

// The checks of one recorded file (an entry's media file or one of its
// extra files), each problem printed as one line.
FileCheck verifyFile(VerifyFindings& findings, const std::string& dir, const std::string& id,
                     const manifest::RecordedFile& file, bool deep) {
  const std::string_view path = file.path;
  const std::string full = paths::join({dir, std::string(path)});
  // A damaged record naming a file elsewhere says nothing of the backup:
  // whatever lies there is not in it.
  if (!paths::insideRoot(dir, full)) {
    return {findings.add({id, std::string(path), "outside-backup"}), false};
  }
  auto info = fs::statFunc(full);
  if (!info) {
    return {findings.add({id, std::string(path), "missing"}), false};
  }
  if (info->size == 0) {
    return {findings.add({id, std::string(path), "zero-byte"}), false};
  }
  FileCheck check{0, true, deep && file.checksum.empty()};
  if (file.size > 0 && file.size != info->size) {
    check.problems +=
        findings.add({id, std::string(path), "size-mismatch", std::to_string(file.size), std::to_string(info->size)});
  }
  if (deep && !file.checksum.empty()) {
    auto digest = fileSHA256(full);
    if (!digest) {
      check.problems += findings.add({id, std::string(path), "checksum-unreadable"});
    } else if (*digest != file.checksum) {
      check.problems += findings.add({id, std::string(path), "checksum-mismatch", std::string(file.checksum), *digest});
    }
  }
  return check;
}

// The checks of one sidecar file, `required` when the file must be there;
// at most one finding.
int verifySidecarFile(VerifyFindings& findings, const std::string& dir, const std::string& id,
                      const std::string& sidecar, SidecarKind kind, bool required) {
  const std::string shown = shownSidecarPath(dir, sidecar);
  auto problem = [&](std::string_view what) { return findings.add({id, shown, std::string(what)}); };
  auto info = fs::statFunc(sidecar);
  if (!info) return required ? problem("sidecar-missing") : 0;
  if (info->size == 0) return problem("sidecar-zero-byte");
  auto text = readSidecarFile(sidecar);
  // A sidecar cut short names the asset in its first lines all the same.
  if (!text || !sidecarIsWhole(*text, kind)) return problem("sidecar-unreadable");
  if (!sidecarDescribes(*text, id, kind)) return problem("sidecar-asset-mismatch");
  return 0;
}

// The strict checks of a whole XMP sidecar of the file at `path`.
int verifySidecarStrictly(VerifyFindings& findings, const std::string& dir, const std::string& id,
                          const std::string& path, const std::string& sidecar) {
  auto problem = [&](std::string_view what) {
    return findings.add({id, shownSidecarPath(dir, sidecar), std::string(what)});
  };
  auto text = readSidecarFile(sidecar);
  if (!text) return problem("sidecar-unreadable");
  auto attrs = inspectXMP(*text);
  auto value = [&](const std::string& name) {
    auto found = attrs.find(name);
    return found == attrs.end() ? std::string() : found->second;
  };
  if (value("xmpSchemaVersion") != xmpSchemaVersion) return problem("sidecar-schema-missing");
  if (value("sidecarGenerator").empty()) return problem("sidecar-generator-missing");
  if (value("exportedFilename") != paths::base(path)) return problem("sidecar-filename-mismatch");
  return 0;
}

}  // namespace

void writeJson(JsonWriter& w, const VerifyFinding& f) {
  w.beginObject().field("id", f.ID).field("path", f.Path).field("problem", f.Problem);
  w.fieldOmitEmpty("manifest", f.Manifest).fieldOmitEmpty("disk", f.Disk).endObject();
}

int VerifyFindings::add(VerifyFinding finding) {
  if (!lines_) {
    kept_.push_back(std::move(finding));
    return 1;
  }
  std::ostream& out = *lines_;
  out << finding.ID << "\t" << finding.Path << "\t" << finding.Problem;
  if (!finding.Manifest.empty()) out << "\tmanifest=" << finding.Manifest << "\tdisk=" << finding.Disk;
  out << "\n";
  return 1;
}

int verifySidecar(VerifyFindings& findings, const std::string& dir, const std::string& id, const std::string& path,
                  const AssetFiles& assetFiles, bool strict) {
  const std::string file = paths::join({dir, path});
  const std::string xmp = findSidecar(file, id, SidecarKind::xmp, assetFiles);
  int problems = verifySidecarFile(findings, dir, id, xmp, SidecarKind::xmp, true);
  if (problems == 0 && strict) problems += verifySidecarStrictly(findings, dir, id, path, xmp);
  // A JSON sidecar is written only when asked for; one that is there must
  // be whole and the asset's.
  const std::string json = findSidecar(file, id, SidecarKind::json, assetFiles);
  return problems + verifySidecarFile(findings, dir, id, json, SidecarKind::json, false);
}

int cmdVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return runVerify(args, out, err).code;
}

VerifyOutcome runVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool deep = hasFlag(args, "--deep");
  // What is certified must be all there is: a database is checked whole
  // before its files are.
  auto backup = loadBackupOrReport(args, err, deep);
  if (!backup) return {exitErr, {}, true};
  VerifyOutcome outcome;
  const std::string& dir = backup->target.dir;
  const manifest::EntryMap& entries = backup->entries();
  const bool checkSidecars = hasFlag(args, "--sidecar");
  const bool strict = hasFlag(args, "--strict");
  const bool json = hasFlag(args, "--json");
  VerifyFindings findings(json ? nullptr : &out);

  // The manifest has no order of its own; by ID the output is the same on
  // every run.
  std::vector<const std::pair<const std::string, manifest::Entry>*> ordered;
  ordered.reserve(entries.size());
  for (const auto& item : entries) ordered.push_back(&item);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  int problems = 0;
  size_t checked = 0;
  size_t unchecked = 0;  // files --deep had no checksum to compare with
  for (const auto* item : ordered) {
    // Stops between entries; a backup checked in part is not "verified".
    if (stopRequested()) {
      err << "interrupted: " << checked << " of " << entries.size() << " entries verified\n";
      return {exitInterrupted, {}, outcome.trusted};
    }
    ++checked;
    const auto& [id, entry] = *item;
    const std::string& path = entry.Path.empty() ? entry.Filename : entry.Path;
    if (path.empty()) continue;
    // The media file first, then the further files of an original; sidecars
    // describe the media file only.
    const std::vector<manifest::RecordedFile> files = manifest::recordedFiles(entry);
    const int before = problems;
    for (size_t i = 0; i < files.size(); ++i) {
      FileCheck check = verifyFile(findings, dir, id, files[i], deep);
      problems += check.problems;
      unchecked += check.unchecked ? 1 : 0;
      if (i == 0 && checkSidecars && check.present) {
        problems += verifySidecar(findings, dir, id, path, assetFilesOf(dir, entry), strict);
      }
    }
    if (problems > before) outcome.damaged.insert(id);
  }
  // A manifest that does not account for the backup verifies nothing of
  // what it misses; that is a failure, not "verified".
  if (auto untrusted = untrustedManifest(backup->manifest, dir)) {
    err << "error: " << *untrusted << "; those files cannot be verified"
        << (backup->manifest.reading.unreadable > 0 ? " (keepframe manifest repair salvages the rest)\n" : "\n");
    ++problems;
    outcome.trusted = false;
  }
  // A deep check that compared nothing for a file must say so: it did not
  // find that file sound. --strict makes that a failure.
  if (unchecked > 0) {
    err << (strict ? "error: " : "warning: ") << "no recorded checksum for " << counted(unchecked, "file", "files")
        << ", so --deep could not check " << (unchecked == 1 ? "it" : "them")
        << " (back up with --checksum sha256 to record checksums)\n";
    if (strict) ++problems;
  }
  if (json) {
    JsonWriter w;
    // "ok" is false too when the manifest itself cannot be trusted (said on
    // standard error), which no finding of a file stands for.
    w.beginObject().field("entries", entries.size()).field("ok", problems == 0).field("problems", findings.kept());
    if (deep) w.field("unchecked", unchecked);
    out << w.endObject().str() << "\n";
  }
  outcome.code = problems > 0 ? exitPartial : exitOK;
  if (problems == 0 && !json) out << "verified\t" << entries.size() << "\n";
  return outcome;
}

}  // namespace keepframe
