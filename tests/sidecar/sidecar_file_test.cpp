// Every way a sidecar write can fail must leave the previous sidecar as it
// was and no temporary file behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/xmp.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

// Names are sorted so comparisons do not depend on readdir order. An unopenable directory yields
// an empty list.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A minimal record; render(record()) is the exact content a successful write must leave.
xmpSidecarData record() {
  xmpSidecarData d;
  d.AssetID = "A1";
  d.ExportedFilename = "IMG_1.jpg";
  d.KeepframeVersion = "0.10.0";
  d.ExportedAt = "2024-07-01T10:00:00Z";
  return d;
}

using Writer = std::function<Result<void>(FileSystem&, const std::string&, const xmpSidecarData&)>;

// One kind bundles a writer, the file name it produces, its temporary file's suffix and the
// renderer that gives the expected bytes, so every test runs for XMP and for JSON alike.
struct WriterKind {
  std::string name;
  Writer write;
  std::string file;
  std::string tempSuffix;
  std::function<std::string(const xmpSidecarData&)> render;
};

const WriterKind kXMP{"XMP", writeXMPSidecar, "IMG_1.xmp", ".xmp.tmp", renderXMP};
const WriterKind kJSON{"JSON", writeJSONSidecar, "IMG_1.json", ".json.tmp", renderJSONSidecar};

class SidecarWriteTest : public ::testing::TestWithParam<WriterKind> {
 protected:
  testing::ScratchDir dir;
  // Fault-free by default. The failure test builds its own instance per fault so that injected
  // failures do not carry over.
  testing::FaultyFileSystem fs;
};

// A sidecar is as readable as the media beside it (0644 less the umask):
// a photo manager or another user reading the backup reads its metadata.
TEST_P(SidecarWriteTest, WritesTheWholeDocumentReadableLikeTheMedia) {
  const WriterKind& kind = GetParam();
  std::string path = dir / ("album/2024/" + kind.file);
  ASSERT_TRUE(kind.write(fs, path, record()));
  EXPECT_EQ(dir.read("album/2024/" + kind.file), kind.render(record()));
  // The album directory holds only the sidecar, so no temporary file was left behind.
  EXPECT_EQ(listDir(dir / "album/2024"), std::vector<std::string>{kind.file});
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // umask(umask(0)) reads the current mask by setting it to 0 and restoring it. With mask 022 the
  // file must be 0644; with 077 it must be 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(::umask(::umask(0))));
  struct stat dirSt;
  ASSERT_EQ(::stat((dir / "album").c_str(), &dirSt), 0);
  // Directories the writer creates follow the same rule with 0755, for example 0755 under mask
  // 022.
  EXPECT_EQ(dirSt.st_mode & 0777, 0755u & ~static_cast<unsigned>(::umask(::umask(0))));
}

TEST_P(SidecarWriteTest, TemporaryFileIsHiddenAndNamedAfterTheKind) {
  const WriterKind& kind = GetParam();
  std::string pattern;
  // The hook records the base name of the pattern handed to CreateTemp before the call runs; for
  // XMP it must be ".*.xmp.tmp".
  fs.before(testing::FsCall::CreateTemp, [&](const std::string& path) { pattern = paths::base(path); });
  ASSERT_TRUE(kind.write(fs, dir / kind.file, record()));
  EXPECT_EQ(pattern, "." + std::string("*") + kind.tempSuffix);
}

struct Fault {
  std::string name;
  std::function<void(testing::FaultyFileSystem&)> inject;
};

TEST_P(SidecarWriteTest, EveryFailureKeepsThePreviousSidecarAndNoTemporaryFile) {
  const WriterKind& kind = GetParam();
  // Each fault hits one step before the new document replaces the old. Write and sync fail only
  // for paths matching *.tmp, so the previous sidecar's own file is never the target.
  const std::vector<Fault> faults = {
      {"temporary file", [](testing::FaultyFileSystem& f) { f.failNth(testing::FsCall::CreateTemp, 1, ENOSPC); }},
      // The disk fills up under the temporary file.
      {"write", [](testing::FaultyFileSystem& f) { f.failPath(testing::FsCall::Write, "*.tmp", ENOSPC); }},
      {"flush", [](testing::FaultyFileSystem& f) { f.failPath(testing::FsCall::Sync, "*.tmp", EIO); }},
      {"rename", [](testing::FaultyFileSystem& f) { f.failNth(testing::FsCall::Rename, 1, EIO); }},
  };
  const std::string previous = "previous sidecar\n";
  std::string path = dir.write(kind.file, previous);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The same path and previous content are reused because every earlier fault must have left
    // them untouched.
    testing::FaultyFileSystem faulty;
    fault.inject(faulty);
    auto written = kind.write(faulty, path, record());
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().message.empty());
    EXPECT_EQ(dir.read(kind.file), previous);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{kind.file});
  }
}

TEST_P(SidecarWriteTest, DirectoryFailureIsReturned) {
  const WriterKind& kind = GetParam();
  // A regular file sits where the album directory must be created, so creating the directory
  // fails. The error has to name the path, and nothing else may appear.
  dir.write("blocked", "a file where the album directory should be");
  auto written = kind.write(fs, dir / ("blocked/" + kind.file), record());
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("blocked"), std::string::npos) << written.error().message;
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"blocked"});
}

TEST_P(SidecarWriteTest, ReplacesAnEarlierSidecar) {
  const WriterKind& kind = GetParam();
  // The earlier content "old" is replaced as a whole by the rendering, not merged with it.
  std::string path = dir.write(kind.file, "old");
  ASSERT_TRUE(kind.write(fs, path, record()));
  EXPECT_EQ(dir.read(kind.file), kind.render(record()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SidecarWriteTest, ::testing::Values(kXMP, kJSON),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace keepframe
