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
FileCheck verifyFile(FileSystem& fs, VerifyFindings& findings, const std::string& dir, const std::string& id,
                     const manifest::RecordedFile& file, bool deep) {
  const std::string_view path = file.path;
  const std::string full = paths::join({dir, std::string(path)});
  // A damaged record naming a file elsewhere says nothing of the backup:
  // whatever lies there is not in it.
  if (!paths::insideRoot(dir, full)) {
    return {findings.add({id, std::string(path), "outside-backup"}), false};
  }
  auto info = fs.stat(full);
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
    auto digest = fileSHA256(fs, full);
    if (!digest) {
      check.problems += findings.add({id, std::string(path), "checksum-unreadable"});
    } else if (*digest != file.checksum) {
      check.problems += findings.add({id, std::string(path), "checksum-mismatch", std::string(file.checksum), *digest});
    }
  }
  return check;
}

// The checks of one sidecar file, `required` when the file must be there;
// at most one finding. A sidecar that passes leaves its text in `text`.
int verifySidecarFile(FileSystem& fs, VerifyFindings& findings, const std::string& dir, const std::string& id,
                      const std::string& sidecar, SidecarKind kind, bool required, std::string& text) {
  const std::string shown = shownSidecarPath(dir, sidecar);
  auto problem = [&](std::string_view what) { return findings.add({id, shown, std::string(what)}); };
  auto info = fs.stat(sidecar);
  if (!info) return required ? problem("sidecar-missing") : 0;
  if (info->size == 0) return problem("sidecar-zero-byte");
  auto read = readSidecarFile(fs, sidecar);
  // A sidecar cut short names the asset in its first lines all the same.
  if (!read || !sidecarIsWhole(*read, kind)) return problem("sidecar-unreadable");
  if (!sidecarDescribes(*read, id, kind)) return problem("sidecar-asset-mismatch");
  text = std::move(*read);
  return 0;
}

// The strict checks of the whole XMP sidecar `text` of the file at `path`.
int verifySidecarStrictly(VerifyFindings& findings, const std::string& dir, const std::string& id,
                          const std::string& path, const std::string& sidecar, const std::string& text) {
  auto problem = [&](std::string_view what) {
    return findings.add({id, shownSidecarPath(dir, sidecar), std::string(what)});
  };
  auto attrs = inspectXMP(text);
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

namespace {

void printLine(std::ostream& out, const VerifyFinding& finding) {
  out << finding.ID << "\t" << finding.Path << "\t" << finding.Problem;
  if (!finding.Manifest.empty()) out << "\tmanifest=" << finding.Manifest << "\tdisk=" << finding.Disk;
  out << "\n";
}

}  // namespace

int VerifyFindings::add(VerifyFinding finding) {
  if (lines_) {
    printLine(*lines_, finding);
  } else {
    kept_.push_back(std::move(finding));
  }
  return 1;
}

void VerifyFindings::sortByID() {
  std::stable_sort(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
}

void VerifyFindings::print(std::ostream& out) const {
  for (const VerifyFinding& finding : kept_) printLine(out, finding);
}

int verifySidecar(FileSystem& fs, VerifyFindings& findings, const std::string& dir, const std::string& id,
                  const std::string& path, const AssetFiles& assetFiles, bool strict) {
  const std::string file = paths::join({dir, path});
  const std::string xmp = findSidecar(file, id, SidecarKind::xmp, assetFiles);
  std::string text;
  int problems = verifySidecarFile(fs, findings, dir, id, xmp, SidecarKind::xmp, true, text);
  if (problems == 0 && strict) problems += verifySidecarStrictly(findings, dir, id, path, xmp, text);
  // A JSON sidecar is written only when asked for; one that is there must
  // be whole and the asset's.
  const std::string json = findSidecar(file, id, SidecarKind::json, assetFiles);
  return problems + verifySidecarFile(fs, findings, dir, id, json, SidecarKind::json, false, text);
}

int cmdVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RealFileSystem fs;
  return cmdVerify(args, out, err, fs);
}

int cmdVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs) {
  return runVerify(args, out, err, fs).code;
}

VerifyOutcome runVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs) {
  const bool deep = hasFlag(args, "--deep");
  // What is certified must be all there is: a database is checked whole
  // before its files are.
  auto backup = loadBackupOrReport(fs, args, err, deep);
  if (!backup) return {exitErr, {}, true};
  VerifyOutcome outcome;
  const std::string& dir = backup->target.dir;
  const manifest::Reading& entries = backup->reading();
  const size_t count = entries.size();
  const bool checkSidecars = hasFlag(args, "--sidecar");
  const bool strict = hasFlag(args, "--strict");
  const bool json = hasFlag(args, "--json");
  // The entries are read one at a time, in the manifest's own order, and
  // only what is wrong is kept: sorted by ID, the output is the same on
  // every run.
  VerifyFindings findings(nullptr);
  auto printFindings = [&] {
    findings.sortByID();
    if (!json) findings.print(out);
  };

  int problems = 0;
  size_t checked = 0;
  size_t unchecked = 0;  // files --deep had no checksum to compare with
  bool stopped = false;
  entries.forEach([&](const manifest::Entry& entry) {
    // Stops between entries; a backup checked in part is not "verified".
    if (stopped || (stopped = stopRequested())) return;
    ++checked;
    const std::string& id = entry.ID;
    const std::string& path = entry.Path.empty() ? entry.Filename : entry.Path;
    if (path.empty()) return;
    // The media file first, then the further files of an original; sidecars
    // describe the media file only.
    const std::vector<manifest::RecordedFile> files = manifest::recordedFiles(entry);
    const int before = problems;
    for (size_t i = 0; i < files.size(); ++i) {
      FileCheck check = verifyFile(fs, findings, dir, id, files[i], deep);
      problems += check.problems;
      unchecked += check.unchecked ? 1 : 0;
      if (i == 0 && checkSidecars && check.present) {
        problems += verifySidecar(fs, findings, dir, id, path, assetFilesOf(dir, entry), strict);
      }
    }
    if (problems > before) outcome.damaged.insert(id);
  });
  if (stopped) {
    printFindings();
    err << "interrupted: " << checked << " of " << count << " entries verified\n";
    return {exitInterrupted, {}, outcome.trusted};
  }
  printFindings();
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
    w.beginObject().field("entries", count).field("ok", problems == 0).field("problems", findings.kept());
    if (deep) w.field("unchecked", unchecked);
    out << w.endObject().str() << "\n";
  }
  outcome.code = problems > 0 ? exitPartial : exitOK;
  if (problems == 0 && !json) out << "verified\t" << count << "\n";
  return outcome;
}

}  // namespace keepframe
