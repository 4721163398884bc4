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
  // A backup with a manifest in either format and the marker of the run
  // that made it, one of them nested in a folder.
  image("Backup/Trips/0000_X.jpg");
  file("Backup/downloads.jsonl", "{}\n");
  file("Backup/.keepframe/backup", "keepframe backup\n");
  image("Archive/Old/0001_Y.jpg");
  file("Archive/Old/downloads.db", "");
  file("Archive/Old/.keepframe/backup", "keepframe backup\n");
  image("Archive/Kept/b.jpg");
  // What proves nothing: the lock's directory alone (a maintenance command
  // given the album), a manifest alone, both without the marker, a marker
  // that is not a file, and names that only resemble the markers.
  image("Plain/d.jpg");
  ASSERT_TRUE(fs::mkdirAll(root() + "/Plain/.keepframe", 0755));
  image("Listed/e.jpg");
  file("Listed/downloads.jsonl", "{}\n");
  image("Both/f.jpg");
  file("Both/downloads.db", "");
  ASSERT_TRUE(fs::mkdirAll(root() + "/Both/.keepframe", 0755));
  image("Odd/g.jpg");
  file("Odd/downloads.jsonl", "");
  ASSERT_TRUE(fs::mkdirAll(root() + "/Odd/.keepframe/backup", 0755));
  image("Notes/c.jpg");
  file("Notes/downloads.jsonl.bak", "");
  ASSERT_TRUE(fs::mkdirAll(root() + "/Notes/.keepframe-tmp", 0755));

  auto library = open();
  EXPECT_EQ(albumTitles(*library),
            (std::vector<std::string>{"Kept", "Both", "Listed", "Notes", "Odd", "Plain", "Trips"}));
  EXPECT_EQ(logged_, "keepframe: backup directory inside the library skipped: " + root() + "/Archive/Old\n" +
                         "keepframe: backup directory inside the library skipped: " + root() + "/Backup\n");
}

TEST_F(BackupInLibraryTest, ALibraryThatIsItselfABackupListsNothing) {
  image("top.jpg");
  image("Trips/0000_X.jpg");
  file("downloads.jsonl", "");
  file(".keepframe/backup", "keepframe backup\n");
  auto library = open();
  EXPECT_EQ(albumTitles(*library), std::vector<std::string>{});
  EXPECT_EQ(logged_, "keepframe: backup directory inside the library skipped: " + root() + "\n");
}

// The directory a run backs up into is left out however it is spelt and
// whether or not it holds a backup yet (a run without a manifest makes
// none), without a word; the other backups left out are listed by path.
TEST_F(BackupInLibraryTest, TheRunsOwnDestinationIsLeftOutWithoutItsMarker) {
  image("Trips/a.jpg");
  image("Mine/Trips/0000_X.jpg");  // a backup made without a manifest
  image("Backup/Trips/0001_Y.jpg");
  file("Backup/downloads.jsonl", "{}\n");
  file("Backup/.keepframe/backup", "keepframe backup\n");
  auto library = open();
  EXPECT_EQ(albumTitles(*library), (std::vector<std::string>{"Trips", "Trips"}));  // Mine's and the library's
  EXPECT_EQ(library->skippedBackups(), std::vector<std::string>{root() + "/Backup"});

  library->leaveOutBackupDestination(root() + "/Trips/../Mine");
  EXPECT_EQ(albumTitles(*library), std::vector<std::string>{"Trips"});
  EXPECT_EQ(library->skippedBackups(), std::vector<std::string>{root() + "/Backup"});
  // The run's own backup, marker and all, is not told of.
  library->leaveOutBackupDestination(root() + "/Backup");
  EXPECT_EQ(albumTitles(*library), (std::vector<std::string>{"Trips", "Trips"}));
  EXPECT_EQ(library->skippedBackups(), std::vector<std::string>{});
  // A destination not made yet leaves nothing out.
  library->leaveOutBackupDestination(root() + "/New");
  EXPECT_EQ(library->skippedBackups(), std::vector<std::string>{root() + "/Backup"});
  EXPECT_EQ(albumTitles(*library), (std::vector<std::string>{"Trips", "Trips"}));
}

TEST_F(BackupInLibraryTest, ADestinationThatIsTheLibraryLeavesNothingToList) {
  image("Trips/a.jpg");
  auto library = open();
  library->leaveOutBackupDestination(root());
  EXPECT_EQ(albumTitles(*library), std::vector<std::string>{});
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
