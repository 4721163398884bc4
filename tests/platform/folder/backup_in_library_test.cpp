// A backup kept inside the library (--out below the library directory) is
// not part of the library: otherwise every run backs up the previous run's
// files into Backup/Backup/...
#include "library_fixture.h"

namespace keepframe::platform::folder::testing {
namespace {

std::vector<std::string> albumTitles(FolderLibrary& library) {
  std::vector<std::string> out;
  for (const auto& c : library.fetchAlbums()) out.push_back(c.localizedTitle.value_or("?"));
  return out;
}

class BackupInLibraryTest : public LibraryFixture {};

TEST_F(BackupInLibraryTest, DirectoriesHoldingABackupAreLeftOutWithOneLineEach) {
  image("Trips/a.jpg");
  // A backup with a manifest in either format, one of them nested in a
  // folder, and one made with --no-manifest (only the lock's directory).
  image("Backup/Trips/0000_X.jpg");
  file("Backup/downloads.jsonl", "{}\n");
  image("Archive/Old/0001_Y.jpg");
  file("Archive/Old/downloads.db", "");
  image("Archive/Kept/b.jpg");
  image("Plain/Trips/0002_Z.jpg");
  ASSERT_TRUE(fs::mkdirAll(root() + "/Plain/.keepframe", 0755));
  // Names that only resemble the markers change nothing.
  image("Notes/c.jpg");
  file("Notes/downloads.jsonl.bak", "");
  ASSERT_TRUE(fs::mkdirAll(root() + "/Notes/.keepframe-tmp", 0755));

  auto library = open();
  EXPECT_EQ(albumTitles(*library), (std::vector<std::string>{"Kept", "Notes", "Trips"}));
  EXPECT_EQ(logged_, "keepframe: backup directory inside the library skipped: " + root() + "/Archive/Old\n" +
                         "keepframe: backup directory inside the library skipped: " + root() + "/Backup\n" +
                         "keepframe: backup directory inside the library skipped: " + root() + "/Plain\n");
}

TEST_F(BackupInLibraryTest, ALibraryThatIsItselfABackupListsNothing) {
  image("top.jpg");
  image("Trips/0000_X.jpg");
  file("downloads.jsonl", "");
  auto library = open();
  EXPECT_EQ(albumTitles(*library), std::vector<std::string>{});
  EXPECT_EQ(logged_, "keepframe: backup directory inside the library skipped: " + root() + "\n");
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
