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
#include "support/faulty_file_system.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;

using testing::FaultyFileSystem;
using testing::FsCall;

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, Bridge&, FileSystem&);
const Command kExport = cmdExport;
const Command kBackupAll = cmdBackupAll;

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
  std::function<void(FaultyFileSystem&)> inject;
  std::vector<std::string> extraArgs;
  std::function<Result<ExportResult>(const ExportCall&)> onExport;  // empty: every export succeeds
  int code;
  std::string errorLine;  // one whole line of standard error ("{out}" is the backup); empty: no error
  bool exportsStart;      // whether the bridge is asked to export at all
};

class UnrecordedWrites : public ::testing::TestWithParam<Command> {
 protected:
};

TEST_P(UnrecordedWrites, EndInAnErrorNamingWhatWasNotWritten) {
  auto failP1 = [](const ExportCall& call) -> Result<ExportResult> {
    if (call.assetID == "P1") return Error{"render failed"};
    return FakeBridge::writeSampleFile(call, call.assetID + ".jpg");
  };
  const Fault faults[] = {
      {"unopenable manifest",
       [](FaultyFileSystem& fs) {
         fs.failPath(FsCall::OpenRead, "downloads.jsonl", EACCES);
         fs.failPath(FsCall::OpenWrite, "downloads.jsonl", EACCES);
       },
       {}, nullptr, 1,
       "error: could not open the manifest: open {out}/downloads.jsonl: permission denied", false},
      {"manifest on a full disk", [](FaultyFileSystem& fs) { fs.failPath(FsCall::Write, "downloads.jsonl", ENOSPC); },
       {}, nullptr, 1,
       "error: could not save the manifest: 3 of 3 entries could not be recorded in {out}/downloads.jsonl: write "
       "{out}/downloads.jsonl: no space left on device",
       true},
      {"failure list on a full disk",
       [](FaultyFileSystem& fs) {
         fs.failPath(FsCall::Write, "failures.jsonl", ENOSPC);
         fs.failPath(FsCall::Write, ".failures.jsonl-*", ENOSPC);
       },
       {}, failP1, 1,
       "error: could not record 1 failures in failures.jsonl: write {out}/failures.jsonl: no space left on device",
       true},
      // The list is rewritten whole at the end, which mends a failed append.
      {"failure list append only", [](FaultyFileSystem& fs) { fs.failPath(FsCall::Write, "failures.jsonl", ENOSPC); },
       {}, failP1, 2, "", true},
      {"manifest flush", [](FaultyFileSystem& fs) { fs.failPath(FsCall::Sync, "downloads.jsonl", EIO); }, {},
       nullptr, 1, "error: could not save the manifest: sync {out}/downloads.jsonl: input/output error", true},
      {"sidecar rename", [](FaultyFileSystem& fs) { fs.failPath(FsCall::Rename, "P_1.xmp", EIO); },
       {"--sidecar", "xmp"}, nullptr, 2, "", true},
      {"staged file rename", [](FaultyFileSystem& fs) { fs.failPath(FsCall::Rename, "P_1.jpg", EIO); }, {}, nullptr,
       2, "", true},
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
    if (GetParam() == kExport) {
      args.push_back("--album-id");
      args.push_back("A1");
    }
    FaultyFileSystem fs(out);
    f.inject(fs);
    std::ostringstream stdoutText, stderrText;
    const int code = GetParam()(args, stdoutText, stderrText, bridge, fs);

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
      auto recorded = manifest::ReadManifest(testing::realFs(), manifest::Default, out, "jsonl", false);
      ASSERT_TRUE(recorded) << f.name;
      std::set<std::string> recordedPaths;
      for (const auto& [id, entry] : recorded->reading.entries) recordedPaths.insert(entry.Path);
      EXPECT_EQ(mediaFiles(out), recordedPaths) << f.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ExportAndBackupAll, UnrecordedWrites, ::testing::Values(kExport, kBackupAll),
                         [](const auto& info) { return info.param == kExport ? "Export" : "BackupAll"; });

}  // namespace
}  // namespace keepframe
