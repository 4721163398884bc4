// A write that did not happen is never reported as done: export and
// backup-all end in an error naming the manifest or the failure list when
// what they placed or what failed could not be written down.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "base/fs.h"
#include "base/paths.h"
#include "engine/backup_all.h"
#include "engine/export_command.h"
#include "manifest/jsonl/store.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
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
       {},
       nullptr,
       1,
       "error: could not open the manifest: open {out}/downloads.jsonl: permission denied",
       false},
      {"manifest on a full disk",
       [](FaultyFileSystem& fs) { fs.failPath(FsCall::Write, "downloads.jsonl", ENOSPC); },
       {},
       nullptr,
       1,
       "error: could not save the manifest: 3 of 3 entries could not be recorded in {out}/downloads.jsonl: write "
       "{out}/downloads.jsonl: no space left on device",
       true},
      {"failure list on a full disk",
       [](FaultyFileSystem& fs) {
         fs.failPath(FsCall::Write, "failures.jsonl", ENOSPC);
         fs.failPath(FsCall::Write, ".failures.jsonl-*", ENOSPC);
       },
       {},
       failP1,
       1,
       "error: could not record 1 failures in failures.jsonl: write {out}/failures.jsonl: no space left on device",
       true},
      // The list is rewritten whole at the end, which mends a failed append.
      {"failure list append only",
       [](FaultyFileSystem& fs) { fs.failPath(FsCall::Write, "failures.jsonl", ENOSPC); },
       {},
       failP1,
       2,
       "",
       true},
      {"manifest flush",
       [](FaultyFileSystem& fs) { fs.failPath(FsCall::Sync, "downloads.jsonl", EIO); },
       {},
       nullptr,
       1,
       "error: could not save the manifest: sync {out}/downloads.jsonl: input/output error",
       true},
      {"sidecar rename",
       [](FaultyFileSystem& fs) { fs.failPath(FsCall::Rename, "P_1.xmp", EIO); },
       {"--sidecar", "xmp"},
       nullptr,
       2,
       "",
       true},
      {"staged file rename",
       [](FaultyFileSystem& fs) { fs.failPath(FsCall::Rename, "P_1.jpg", EIO); },
       {},
       nullptr,
       2,
       "",
       true},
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
      for (const auto& [id, entry] : recorded->reading.entries()) recordedPaths.insert(entry.Path);
      EXPECT_EQ(mediaFiles(out), recordedPaths) << f.name;
    }
  }
}

// Whether every file renamed to a final name (outside the staging
// directory) was flushed, holding what it was renamed with, before it was.
std::vector<std::string> renamedUnflushed(const std::vector<std::string>& events) {
  std::vector<std::string> unflushed;
  for (size_t i = 0; i < events.size(); ++i) {
    const std::string& event = events[i];
    if (!event.starts_with("rename ")) continue;
    const size_t space = event.find(' ', 7);
    const size_t colon = event.find(": ", space);
    const std::string from = event.substr(7, space - 7);
    const std::string to = event.substr(space + 1, colon - space - 1);
    if (to.starts_with(".keepframe-tmp")) continue;
    const std::string flushed = "fsync " + from + event.substr(colon);
    if (std::find(events.begin(), events.begin() + static_cast<long>(i), flushed) ==
        events.begin() + static_cast<long>(i)) {
      unflushed.push_back(to);
    }
  }
  return unflushed;
}

// One backup-all in process on the double for each kind of write, flush and
// rename that can fail, once, in each place the run writes: it ends with a
// non-zero exit naming the cause, and leaves nothing under a final name
// that the manifest does not record or that was not flushed first.
TEST(WriteFaults, EachFailedWriteFlushOrRenameEndsTheRunNamingItsCause) {
  struct Case {
    const char* name;
    bool originals;  // P_1 with a further file P_1.MOV beside its original
    bool sidecars;
    bool failP1;  // P_1's export fails, so the failure list is written
    FsCall call;
    std::string pattern;  // see FaultyFileSystem::failPath; "{out}" is the backup
    int err;
    int code;
    std::string cause;  // in standard error; "{out}" is the backup
  };
  const Case cases[] = {
      {"manifest write", false, false, false, FsCall::Write, "downloads.jsonl", ENOSPC, 1,
       "error: could not save the manifest: 3 of 3 entries could not be recorded in {out}/downloads.jsonl: write "
       "{out}/downloads.jsonl: no space left on device"},
      {"manifest flush", false, false, false, FsCall::Sync, "downloads.jsonl", EIO, 1,
       "error: could not save the manifest: sync {out}/downloads.jsonl: input/output error"},
      {"preview flush", false, false, false, FsCall::Sync, "{out}/.keepframe-tmp/P1-*/P_1.jpg", EIO, 2,
       "❌ P_1.JPG: sync {out}/.keepframe-tmp/P1-"},
      {"preview rename", false, false, false, FsCall::Rename, "{out}/Trips/P_1.jpg", EIO, 2,
       " {out}/Trips/P_1.jpg: input/output error"},
      // Every asset fails: a run in which everything failed is a failure.
      {"preview's directory flush", false, false, false, FsCall::Sync, "{out}/Trips", EIO, 1,
       "❌ P_0.JPG: sync {out}/Trips: input/output error"},
      {"original flush", true, false, false, FsCall::Sync, "{out}/.keepframe-tmp/P1-*/P_1.JPG", EIO, 2,
       "❌ P_1.JPG: sync {out}/.keepframe-tmp/P1-"},
      {"further file flush", true, false, false, FsCall::Sync, "{out}/.keepframe-tmp/P1-*/P_1.MOV", EIO, 2,
       "❌ P_1.JPG: sync {out}/.keepframe-tmp/P1-"},
      {"further file rename", true, false, false, FsCall::Rename, "{out}/Trips/P_1.MOV", EXDEV, 2,
       " {out}/Trips/P_1.MOV: invalid cross-device link"},
      // Every sidecar fails, so every asset does.
      {"sidecar write", false, true, false, FsCall::Write, "{out}/Trips/.*.xmp.tmp*", ENOSPC, 1,
       ".xmp.tmp: no space left on device"},
      {"sidecar flush", false, true, false, FsCall::Sync, "{out}/Trips/.*.xmp.tmp*", EIO, 1,
       ".xmp.tmp: input/output error"},
      {"sidecar rename", false, true, false, FsCall::Rename, "P_1.xmp", EIO, 2,
       " {out}/Trips/P_1.xmp: input/output error"},
      {"failure list write", false, false, true, FsCall::Write, "*failures.jsonl*", ENOSPC, 1,
       "error: could not record 1 failures in failures.jsonl: write {out}/failures.jsonl: no space left on device"},
      {"failure list flush", false, false, true, FsCall::Sync, ".failures.jsonl-*", EIO, 1,
       "error: could not record 1 failures in failures.jsonl: sync {out}/.failures.jsonl-"},
      {"failure list rename", false, false, true, FsCall::Rename, "{out}/failures.jsonl", EIO, 1,
       " {out}/failures.jsonl: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const std::string out = dir / "out";
    auto withOut = [&](std::string text) {
      for (size_t at; (at = text.find("{out}")) != std::string::npos;) text.replace(at, 5, out);
      return text;
    };
    FakeBridge bridge;
    std::vector<Asset> assets;
    for (int i = 0; i < 3; ++i) assets.push_back(makeAsset("P" + std::to_string(i), "P_" + std::to_string(i) + ".JPG"));
    bridge.addAlbum("A1", "Trips", assets);
    bridge.onExport = [&c](const ExportCall& call) -> Result<ExportResult> {
      if (c.failP1 && call.assetID == "P1") return Error{"render failed"};
      const std::string stem = "P_" + call.assetID.substr(1);
      auto placed = FakeBridge::writeSampleFile(call, stem + (c.originals ? ".JPG" : ".jpg"));
      if (placed && c.originals && call.assetID == "P1") {
        if (auto w = fs::writeFile(paths::join({call.outputDir, stem + ".MOV"}), "live video", 0644); !w) {
          return w.error();
        }
        placed->ExtraFiles.push_back({stem + ".MOV", 10});
      }
      return placed;
    };
    std::vector<std::string> args = {"--out", out, "--concurrency", "1"};
    if (c.originals) args.push_back("--originals");
    if (c.sidecars) args.insert(args.end(), {"--sidecar", "xmp"});
    FaultyFileSystem fs(out);
    fs.failPath(c.call, withOut(c.pattern), c.err);
    std::ostringstream stdoutText, stderrText;
    const int code = cmdBackupAll(args, stdoutText, stderrText, bridge, fs);

    EXPECT_EQ(code, c.code) << stderrText.str();
    EXPECT_NE(stderrText.str().find(withOut(c.cause)), std::string::npos) << stderrText.str();
    if (c.code == 2) {
      EXPECT_EQ(stderrText.str().find("error: "), std::string::npos) << stderrText.str();
    }
    EXPECT_EQ(renamedUnflushed(fs.events()), std::vector<std::string>{});
    if (c.cause.find("manifest") == std::string::npos) {
      auto recorded = manifest::ReadManifest(testing::realFs(), manifest::Default, out, "jsonl", false);
      ASSERT_TRUE(recorded);
      std::set<std::string> recordedPaths;
      for (const auto& [id, entry] : recorded->reading.entries()) {
        recordedPaths.insert(entry.Path);
        for (const manifest::ExtraFile& extra : entry.ExtraFiles) recordedPaths.insert(extra.Path);
      }
      EXPECT_EQ(mediaFiles(out), recordedPaths);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ExportAndBackupAll, UnrecordedWrites, ::testing::Values(kExport, kBackupAll),
                         [](const auto& info) { return info.param == kExport ? "Export" : "BackupAll"; });

}  // namespace
}  // namespace keepframe
