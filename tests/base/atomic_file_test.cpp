// Replacing a file whole, and the rule for paths inside the backup root.
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/fs.h"
#include "base/paths.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ScratchDir;

// Entries are sorted so the comparison does not depend on directory order; directory_iterator
// never yields "." or "..", so a clean result is exactly the target's name.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Event paths are relative to the recorder's root. The expected order flushes the temporary file
// before the rename and flushes the directory after it, so the new bytes are on disk before they
// take the old name.
TEST(AtomicFile, WritesFlushesRenamesThenFlushesTheDirectory) {
  ScratchDir dir;
  dir.write("list", "old\n");
  {
    testing::FaultyFileSystem recorder(dir.path());
    ASSERT_TRUE(writeFileAtomically(recorder, dir / "list", ".list-*", "new\n", 0640));
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{
                                     "create .list-*",
                                     "open .list-*",
                                     "fsync .list-*: new\n",
                                     "rename .list-* list: new\n",
                                     "fsync directory .",
                                 }));
  }
  EXPECT_EQ(dir.read("list"), "new\n");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"list"});
  struct stat st;
  ASSERT_EQ(::stat((dir / "list").c_str(), &st), 0);
  // umask(umask(0)) reads the current mask and puts it back. The expected mode is 0640 minus that
  // mask: with 022 it stays 0640, with 077 it becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~static_cast<unsigned>(::umask(::umask(0))));
}

// Content written by another writer through the temporary file's path (a
// database, say) is flushed and placed the same way.
TEST(AtomicFile, PlacesWhatAnotherWriterPutAtTheTemporaryPath) {
  ScratchDir dir;
  RealFileSystem plain;
  // begin creates the temporary file, and nothing appears at "db" until commit renames it there.
  auto file = AtomicFile::begin(plain, dir / "db", ".db-*", 0644);
  ASSERT_TRUE(file);
  ASSERT_TRUE(fs::writeFile(file->tempPath(), "pages", 0644));
  EXPECT_FALSE(dir.exists("db"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(dir.read("db"), "pages");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"db"});
}

TEST(AtomicFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  struct Fault {
    std::string name;
    testing::FsCall call;
    int err;
  };
  // Each entry fails the first call of one kind, so every step of the replacement fails in turn.
  // The error must carry the injected errno, the old content must survive, and no temporary file
  // may remain.
  const std::vector<Fault> faults = {
      {"temporary file", testing::FsCall::CreateTemp, ENOSPC},
      {"open", testing::FsCall::OpenWrite, EACCES},
      {"write", testing::FsCall::Write, ENOSPC},
      {"fsync", testing::FsCall::Sync, EIO},
      {"rename", testing::FsCall::Rename, EXDEV},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ScratchDir dir;
    dir.write("list", "old\n");
    testing::FaultyFileSystem fs;
    fs.failNth(fault.call, 1, fault.err);
    auto written = writeFileAtomically(fs, dir / "list", ".list-*", "new\n", 0644);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().sysErrno, fault.err) << written.error().message;
    EXPECT_EQ(dir.read("list"), "old\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"list"});
  }
}

TEST(InsideRoot, TellsWhetherAPathStaysInsideTheRoot) {
  struct Case {
    std::string root;
    std::string target;
    std::optional<std::string> want;
  };
  // insideRoot gives the target's path relative to the root and collapses doubled slashes and "."
  // pieces. The root itself gives ".", and nullopt means ".." climbs out or the path lies
  // elsewhere. Names that only begin with dots, such as "..dots" or "...", are ordinary entries. A
  // relative root contains only relative targets.
  const Case cases[] = {
      {"/b", "/b/Trips/x.jpg", "Trips/x.jpg"},
      {"/b/", "/b//Trips/./x.jpg", "Trips/x.jpg"},
      {"/b", "/b", "."},
      {"/b", "/b/..dots/x.jpg", "..dots/x.jpg"},
      {"/b", "/b/.../x.jpg", ".../x.jpg"},
      {"/b", "/b/../x.jpg", std::nullopt},
      {"/b", "/b/Trips/../../x.jpg", std::nullopt},
      {"/b", "/other/x.jpg", std::nullopt},
      {"/b", "/", std::nullopt},
      {"out", "out/Trips", "Trips"},
      {"out", "/abs/Trips", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(paths::insideRoot(c.root, c.target), c.want) << c.root << " " << c.target;
}

}  // namespace
}  // namespace keepframe
