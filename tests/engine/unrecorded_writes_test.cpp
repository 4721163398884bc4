// A write that did not happen is never reported as done: export and
// backup-all end in an error naming the manifest or the failure list when
// what they placed or what failed could not be written down.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "base/fs.h"
#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "manifest/jsonl/store.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&);

// Appends to the file named `name` go to a full disk; with `rewrites` also
// every write of a new file whose name holds it.
fs::OpenFileFn fullDiskFor(const std::string& name, bool rewrites = false) {
  return [name, rewrites](const std::string& path, int flags, uint32_t perm) -> Result<fs::File> {
    const bool appends = path.ends_with("/" + name) && (flags & O_APPEND) != 0;
    const bool rewritten = rewrites && path.find(name) != std::string::npos && (flags & O_ACCMODE) != O_RDONLY;
    if (appends || rewritten) return fs::openFile("/dev/full", O_WRONLY, 0);
    return fs::openFile(path, flags, perm);
  };
}

// The exported files below `out`: everything but the bookkeeping, the
// sidecars and the lock.
std::set<std::string> mediaFiles(const std::string& out) {
  std::set<std::string> files;
  if (!fs::statFile(out)) return files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(out)) {
    if (!item.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(item.path(), out);
    if (rel.starts_with(".keepframe") || rel.ends_with(".xmp") || rel.ends_with(".jsonl") || rel == "export.log") {
      continue;
    }
    files.insert(rel);
  }
  return files;
}

struct Fault {
  std::string name;
  std::function<void()> inject;
  std::vector<std::string> extraArgs;
  std::function<Result<ExportResult>(const ExportCall&)> onExport;  // empty: every export succeeds
  int code;
  std::string errorLine;  // one whole line of standard error ("{out}" is the backup); empty: no error
  bool exportsStart;      // whether the bridge is asked to export at all
};

class UnrecordedWrites : public ::testing::TestWithParam<Command> {
 protected:
  void TearDown() override { fs::resetFuncs(); }
};

TEST_P(UnrecordedWrites, EndInAnErrorNamingWhatWasNotWritten) {
  auto failP1 = [](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "P1") return Error{"render failed"};
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  const Fault faults[] = {
      {"unopenable manifest",
       [] {
         fs::openFileFunc = [](const std::string& path, int flags, uint32_t perm) -> Result<fs::File> {
           if (path.ends_with("/downloads.jsonl")) return sysError("open", path, EACCES);
           return fs::openFile(path, flags, perm);
         };
       },
       {}, nullptr, 1,
       "error: could not open the manifest: open {out}/downloads.jsonl: permission denied", false},
      {"manifest on a full disk", [] { fs::openFileFunc = fullDiskFor("downloads.jsonl"); }, {}, nullptr, 1,
       "error: could not save the manifest: 3 of 3 entries could not be recorded in {out}/downloads.jsonl: write "
       "/dev/full: no space left on device",
       true},
      {"failure list on a full disk", [] { fs::openFileFunc = fullDiskFor("failures.jsonl", true); }, {}, failP1,
       1, "error: could not record 1 failures in failures.jsonl: write /dev/full: no space left on device", true},
      // The list is rewritten whole at the end, which mends a failed append.
      {"failure list append only", [] { fs::openFileFunc = fullDiskFor("failures.jsonl"); }, {}, failP1, 2, "",
       true},
      {"manifest flush", [] { manifest::jsonl::saveHook = [] { return Result<void>(Error{"sync: input/output error"}); }; },
       {}, nullptr, 1, "error: could not save the manifest: sync: input/output error", true},
      {"sidecar rename",
       [] {
         fs::renameFunc = [](const std::string& from, const std::string& to) -> Result<void> {
           if (to.ends_with("/P_1.xmp")) return sysError("rename", from, EIO);
           return fs::renameFile(from, to);
         };
       },
       {"--sidecar", "xmp"}, nullptr, 2, "", true},
      {"staged file rename",
       [] {
         fs::renameFunc = [](const std::string& from, const std::string& to) -> Result<void> {
           if (to.ends_with("/P_1.jpg")) return sysError("rename", from, EIO);
           return fs::renameFile(from, to);
         };
       },
       {}, nullptr, 2, "", true},
  };
  for (const Fault& f : faults) {
    testing::ScratchDir dir;
    FakeBridge bridge;
    std::vector<Asset> assets;
    for (int i = 0; i < 3; ++i) assets.push_back(makeAsset("P" + std::to_string(i), "P_" + std::to_string(i) + ".JPG"));
    bridge.addAlbum("A1", "Trips", assets);
    if (f.onExport) bridge.onExport = f.onExport;
    const std::string out = dir / "out";
    std::vector<std::string> args = {"--out", out, "--concurrency", "1"};
    args.insert(args.end(), f.extraArgs.begin(), f.extraArgs.end());
    if (GetParam() == &cmdExport) {
      args.push_back("--album-id");
      args.push_back("A1");
    }
    f.inject();
    std::ostringstream stdoutText, stderrText;
    const int code = GetParam()(args, stdoutText, stderrText, bridge);
    fs::resetFuncs();
    manifest::jsonl::saveHook = nullptr;

    std::string line = f.errorLine;
    for (size_t at; (at = line.find("{out}")) != std::string::npos;) line.replace(at, 5, out);
    EXPECT_EQ(code, f.code) << f.name << "\n" << stderrText.str();
    if (line.empty()) {
      EXPECT_EQ(stderrText.str().find("error: "), std::string::npos) << f.name << "\n" << stderrText.str();
    } else {
      EXPECT_NE(stderrText.str().find(line + "\n"), std::string::npos) << f.name << "\n" << stderrText.str();
    }
    EXPECT_EQ(bridge.exportCalls().empty(), !f.exportsStart) << f.name;
    // A failed asset names its cause, and leaves no file under a final name
    // that the manifest does not record.
    if (f.code == 2) {
      EXPECT_NE(stderrText.str().find("❌ P_1.JPG: "), std::string::npos) << f.name;
    }
    if (f.errorLine.find("manifest") == std::string::npos) {
      auto recorded = manifest::ReadManifest(manifest::Default, out, "jsonl", false);
      ASSERT_TRUE(recorded) << f.name;
      std::set<std::string> recordedPaths;
      for (const auto& [id, entry] : recorded->reading.entries()) recordedPaths.insert(entry.Path);
      EXPECT_EQ(mediaFiles(out), recordedPaths) << f.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ExportAndBackupAll, UnrecordedWrites, ::testing::Values(&cmdExport, &cmdBackupAll),
                         [](const auto& info) { return info.param == &cmdExport ? "Export" : "BackupAll"; });

}  // namespace
}  // namespace keepframe
