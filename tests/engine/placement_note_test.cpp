// The placement note survives a kill at any point: what a killed append
// leaves is skipped, and the next line starts on a line of its own.
#include "engine/placement_note.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

// Records carry each file's identity, and the sizes checked here are the byte lengths of the
// strings written.
TEST(PlacementNote, ATornLastLineIsSkippedAndTheNextRunAppendsBelowIt) {
  testing::ScratchDir dir;
  testing::FaultyFileSystem fs(dir.path());
  dir.write("Trips/IMG_1.CR2", "first raw");
  dir.write("Trips/IMG_1.MOV", "live movie");
  dir.write("Trips/IMG_2.CR2", "second raw!");
  const std::optional<FileIdentity> one = identityOf(fs, dir / "Trips/IMG_1.CR2");
  const std::optional<FileIdentity> movie = identityOf(fs, dir / "Trips/IMG_1.MOV");
  const std::optional<FileIdentity> two = identityOf(fs, dir / "Trips/IMG_2.CR2");
  ASSERT_TRUE(one && movie && two);
  EXPECT_EQ(one->size, 9);
  EXPECT_EQ(movie->size, 10);
  {
    PlacementNote note(fs, dir.path());
    // R1 is noted for both its movie and its raw. Each record takes the identity of the file at
    // the second path, with the final path made relative to the root.
    ASSERT_TRUE(note.add("R1", dir / "Trips/IMG_1.MOV", dir / "Trips/IMG_1.MOV", true));
    ASSERT_TRUE(note.add("R1", dir / "Trips/IMG_1.CR2", dir / "Trips/IMG_1.CR2", false));
    // Outside the backup: never taken up, so never noted.
    ASSERT_TRUE(note.add("R9", dir / "Trips/IMG_2.CR2", "/elsewhere/IMG_2.CR2", false));
  }
  // A kill in the middle of the next append.
  const std::string path = dir / ".keepframe/placed.jsonl";
  // The torn line is appended directly, not through the note, and has no closing newline, as a
  // killed append would leave it.
  auto text = fs::readFile(path);
  ASSERT_TRUE(text);
  ASSERT_TRUE(fs::writeFile(path, *text + "{\"id\":\"R2\",\"path\":\"Trips/IMG_2", 0644));
  {
    PlacementNote note(fs, dir.path());
    // This append must start its own line, or it would fuse with the fragment and both would be
    // lost.
    ASSERT_TRUE(note.add("R2", dir / "Trips/IMG_2.CR2", dir / "Trips/IMG_2.CR2", false));
  }
  const std::vector<PlacementRecord> want = {
      {"R1", "Trips/IMG_1.MOV", true, *movie},
      {"R1", "Trips/IMG_1.CR2", false, *one},
      {"R2", "Trips/IMG_2.CR2", false, *two},
  };
  // Both R1 lines come back in the order they were added. The torn R2 fragment is gone and the
  // complete R2 line follows it. R9 is absent, because its final path lay outside the backup.
  EXPECT_EQ(readPlacementNote(fs, dir.path()), want);

  // Clearing deletes the note file, after which a read finds no records.
  ASSERT_TRUE(clearPlacementNote(fs, dir.path()));
  EXPECT_FALSE(dir.exists(".keepframe/placed.jsonl"));
  EXPECT_TRUE(readPlacementNote(fs, dir.path()).empty());
  // Nothing to clear is fine.
  EXPECT_TRUE(clearPlacementNote(fs, dir.path()));
}

TEST(PlacementNote, ALinkInThePlaceOfTheNoteIsRefusedAndNotFollowed) {
  testing::ScratchDir dir;
  testing::FaultyFileSystem fs(dir.path());
  dir.write("Trips/IMG_1.CR2", "first raw");
  dir.write("elsewhere.txt", "not the note");
  ASSERT_TRUE(fs::mkdirAll(dir / ".keepframe", 0755));
  // The note's path is a symbolic link to an unrelated file.
  ASSERT_EQ(::symlink((dir / "elsewhere.txt").c_str(), (dir / ".keepframe/placed.jsonl").c_str()), 0);
  PlacementNote note(fs, dir.path());
  auto added = note.add("R1", dir / "Trips/IMG_1.CR2", dir / "Trips/IMG_1.CR2", false);
  // add refuses the link rather than writing through it, and the error says why.
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().message.find("is a symbolic link"), std::string::npos) << added.error().message;
  // The link's target is unchanged, and reading the note yields no records.
  EXPECT_EQ(dir.read("elsewhere.txt"), "not the note");
  EXPECT_TRUE(readPlacementNote(fs, dir.path()).empty());
}

}  // namespace
}  // namespace keepframe
