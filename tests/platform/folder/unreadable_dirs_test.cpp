// Directories the library cannot read: one that cannot be opened at all
// (mode 000) and one that can be listed but not entered (mode 0644: its
// names are there, but neither its files nor its subdirectories can be
// looked at). Both must surface as albums whose read fails, never vanish.
#include <cerrno>
#include <climits>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "library_fixture.h"
#include "platform/folder/walk/library_walk.h"

namespace keepframe::platform::folder::testing {
namespace {

// One collection of the hierarchy: "album Title", "folder Title", with
// " ! <read error>" for a collection that cannot be read; children indented.
void describe(FolderLibrary& library, const std::vector<Collection>& level, const std::string& indent,
              std::vector<std::string>& out) {
  for (const Collection& c : level) {
    std::string line = indent + (c.kind == CollectionKind::Folder ? "folder " : "album ") + c.localizedTitle.value_or("?");
    if (c.readError) line += " ! " + *c.readError;
    out.push_back(line);
    if (c.kind == CollectionKind::Folder) describe(library, library.fetchCollectionsInFolder(c), indent + "  ", out);
  }
}

std::vector<std::string> hierarchy(FolderLibrary& library) {
  std::vector<std::string> out;
  describe(library, library.fetchTopLevelUserCollections(), "", out);
  return out;
}

const std::vector<std::string> kExpectedHierarchy{
    "album library",
    "album Locked ! cannot read directory Locked: permission denied",
    "folder Trips",
    "  album Fine",
    "  folder Listed Only",
    "    album Listed Only ! cannot read directory Trips/Listed Only: permission denied",
    "    album Sub ! cannot read directory Trips/Listed Only/Sub: permission denied",
};

// The directory open at `fd`.
std::string pathOf(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

class UnreadableDirsTest : public LibraryFixture {
 protected:
  void SetUp() override {
    image("top.jpg");
    image("Locked/a.jpg");
    image("Trips/Fine/e.jpg");
    image("Trips/Listed Only/b.jpg");
    file("Trips/Listed Only/c.mov", "movie");
    image("Trips/Listed Only/Sub/d.jpg");
  }

  // What the system calls answer to anyone but root for those modes.
  DirectoryCalls deniedAsByModes() const {
    const std::string locked = root() + "/Locked";
    const std::string listedOnly = root() + "/Trips/Listed Only";
    DirectoryCalls calls;
    calls.openSubdirectory = [=](int parentFd, const char* name) {
      const std::string parent = pathOf(parentFd);
      if (parent + "/" + name == locked || parent == listedOnly) {
        errno = EACCES;
        return -1;
      }
      return DirectoryCalls::openSubdirectoryAt(parentFd, name);
    };
    calls.statEntry = [=](int dirFd, const char* name, struct stat* st) {
      if (pathOf(dirFd) == listedOnly) {
        errno = EACCES;
        return -1;
      }
      return DirectoryCalls::statEntryAt(dirFd, name, st);
    };
    return calls;
  }

  std::shared_ptr<FolderLibrary> openWith(DirectoryCalls calls) {
    FolderLibraryOptions options;
    options.root = root();
    options.directoryCalls = std::move(calls);
    options.logSink = [this](std::string_view line) { logged_ += std::string(line) + "\n"; };
    return std::make_shared<FolderLibrary>(std::move(options));
  }

  // Checks what `library` makes of the two directories.
  void expectUnreadableAlbums(FolderLibrary& library) {
    EXPECT_EQ(hierarchy(library), kExpectedHierarchy);

    std::vector<std::string> albums;
    for (const Collection& album : library.fetchAlbums()) albums.push_back(*album.localizedTitle);
    EXPECT_EQ(albums, (std::vector<std::string>{"library", "Locked", "Fine", "Listed Only", "Sub"}));

    // Looked up by identifier, as a listing does.
    const struct {
      std::string relative;
      std::optional<std::string> readError;
    } lookups[] = {
        {"Locked", "cannot read directory Locked: permission denied"},
        {"Trips/Listed Only", "cannot read directory Trips/Listed Only: permission denied"},
        {"Trips/Fine", std::nullopt},
    };
    for (const auto& lookup : lookups) {
      auto found = library.fetchAssetCollections({albumIdentifier(lookup.relative)});
      ASSERT_EQ(found.size(), 1u) << lookup.relative;
      EXPECT_EQ(found[0].readError, lookup.readError) << lookup.relative;
    }
    auto fine = library.fetchAssetCollections({albumIdentifier("Trips/Fine")});
    ASSERT_EQ(fine.size(), 1u);
    EXPECT_EQ(library.fetchAssetsInCollection(fine[0], {}).size(), 1u);
    EXPECT_EQ(logged_, "");  // told through the albums, not the log
  }
};

TEST_F(UnreadableDirsTest, DirectoriesThatCannotBeReadAreAlbumsThatSayWhy) {
  auto library = openWith(deniedAsByModes());
  expectUnreadableAlbums(*library);
}

// Drops, for the calling thread and the threads it starts, the capabilities
// that let root past permission bits; false when they cannot be dropped.
bool dropPermissionOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return syscall(SYS_capset, &header, data) == 0;
}

// The same with the real permission bits, walked on a thread that the
// kernel holds to them even when the tests run as root.
TEST_F(UnreadableDirsTest, RealPermissionBitsGiveTheSameAlbums) {
  ASSERT_EQ(chmod((root() + "/Locked").c_str(), 0000), 0);
  ASSERT_EQ(chmod((root() + "/Trips/Listed Only").c_str(), 0644), 0);
  bool dropped = false;
  std::thread walker([&] {
    dropped = dropPermissionOverride() || geteuid() != 0;
    if (dropped) expectUnreadableAlbums(*openWith({}));
  });
  walker.join();
  // Put the modes back, so the scratch directory can be removed.
  EXPECT_EQ(chmod((root() + "/Locked").c_str(), 0755), 0);
  EXPECT_EQ(chmod((root() + "/Trips/Listed Only").c_str(), 0755), 0);
  if (!dropped) GTEST_SKIP() << "root's permission override cannot be dropped here";
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
