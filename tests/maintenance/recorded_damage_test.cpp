/*
 * Checks recordedDamage and PlacedFiles. recordedDamage compares one manifest entry's main file
 * and extra files against a backup directory and reports the first problem it finds. PlacedFiles
 * answers whether a recorded file sits intact in a given directory. Each parametrized case writes
 * a fresh scratch backup, makes one call through the real file system, and compares the result
 * with an expected kind and path, or with no damage at all. The cases fix the order of checks:
 * main file before extra files, presence and size always, and checksums only when the deep flag is
 * set.
 */
#include "maintenance/recorded_damage.h"

#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "support/faulty_file_system.h"

namespace keepframe {
namespace {

using testing::makeEntry;

const std::string kHello = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";  // "hello"
const std::string kWorld = "486ea46224d1bb4fb680f34f7c9ad96a8f24ec88be73ea8e5a6c65260e9cb8a7";  // "world"

// The backup holds Trips/a.jpg = "hello" and Trips/a.mov = "world!"; each
// case records an entry against it.
struct DamageCase {
  std::string name;
  manifest::Entry entry;
  // Set, the check also reads contents and compares recorded checksums; clear, only presence and
  // size count, as ChecksumNotReadWithoutDeep shows with a checksum that does not match.
  bool deep;
  std::optional<DamageKind> kind;  // none: intact
  std::string path;                // of the damaged file
};

// Takes the entry by value and returns the copy with one more extra file, so kIntact and the
// inline cases never share or alter a base entry; an extra file given no checksum, like kIntact's
// a.mov, still passes a deep check.
manifest::Entry withExtra(manifest::Entry e, std::string path, int64_t size, std::string checksum = "") {
  e.ExtraFiles.push_back({std::move(path), size, std::move(checksum)});
  return e;
}

class RecordedDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RecordedDamageTest, FindsTheFirstDamagedFile) {
  const DamageCase& c = GetParam();
  testing::ScratchDir dir;
  dir.write("Trips/a.jpg", "hello");
  dir.write("Trips/a.mov", "world!");
  dir.write("Trips/empty.jpg", "");
  // The empty file is written for every case, though only EmptyFileWithoutRecordedSize points at
  // it.
  auto damage = recordedDamage(testing::realFs(), dir.path(), c.entry, c.deep);
  if (!c.kind) {
    // gtest builds the streamed message only when the expectation fails, that is only when damage
    // holds a value, so the dereference shows the unexpected kind and path.
    EXPECT_FALSE(damage) << damageWord(damage->kind) << " " << damage->path;
    return;
  }
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->kind, *c.kind);
  EXPECT_EQ(damage->path, c.path);
}

// Sizes 5 and 6 are the byte lengths of "hello" and "world!"; the main file carries kHello, so the
// deep Intact case compares a checksum that matches.
const manifest::Entry kIntact = withExtra(makeEntry("A1", "Trips/a.jpg", 5, kHello), "Trips/a.mov", 6);

// A recorded size of 0 plays two parts: for a.jpg, which has content, it means no size was
// recorded and passes; for empty.jpg, whose real size is 0, it is reported as wrongSize. A
// directory named as the main file counts as missing, and a path climbing out with .. is reported
// as outside.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedDamageTest,
    ::testing::Values(
        DamageCase{"Intact", kIntact, true, std::nullopt, ""},
        DamageCase{"UnrecordedSizeOfAFileWithContent", makeEntry("A1", "Trips/a.jpg", 0), false, std::nullopt, ""},
        DamageCase{"MainFileMissing", makeEntry("A1", "Trips/b.jpg", 5), false, DamageKind::missing, "Trips/b.jpg"},
        DamageCase{"ADirectoryIsNoFile", makeEntry("A1", "Trips", 5), false, DamageKind::missing, "Trips"},
        DamageCase{"MainFileShorter", makeEntry("A1", "Trips/a.jpg", 9), false, DamageKind::wrongSize,
                   "Trips/a.jpg"},
        DamageCase{"EmptyFileWithoutRecordedSize", makeEntry("A1", "Trips/empty.jpg", 0), false,
                   DamageKind::wrongSize, "Trips/empty.jpg"},
        DamageCase{"ExtraFileMissing", withExtra(makeEntry("A1", "Trips/a.jpg", 5), "Trips/a.aae", 3), false,
                   DamageKind::missing, "Trips/a.aae"},
        DamageCase{"ExtraFileWrongSize", withExtra(makeEntry("A1", "Trips/a.jpg", 5), "Trips/a.mov", 7), false,
                   DamageKind::wrongSize, "Trips/a.mov"},
        DamageCase{"MainBeforeExtra", withExtra(makeEntry("A1", "Trips/b.jpg", 5), "Trips/a.aae", 3), false,
                   DamageKind::missing, "Trips/b.jpg"},
        DamageCase{"ChecksumNotReadWithoutDeep", makeEntry("A1", "Trips/a.jpg", 5, kWorld), false, std::nullopt, ""},
        DamageCase{"ChecksumMismatchWhenDeep", makeEntry("A1", "Trips/a.jpg", 5, kWorld), true,
                   DamageKind::checksumMismatch, "Trips/a.jpg"},
        DamageCase{"ExtraChecksumMismatchWhenDeep",
                   withExtra(makeEntry("A1", "Trips/a.jpg", 5, kHello), "Trips/a.mov", 6, kWorld), true,
                   DamageKind::checksumMismatch, "Trips/a.mov"},
        DamageCase{"PathLeavingTheBackup", makeEntry("A1", "../a.jpg", 5), false, DamageKind::outside,
                   "../a.jpg"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace keepframe

namespace keepframe {
namespace {

// The backup holds Trips/a.jpg = "hello", Trips/empty.jpg, a directory
// Trips/sub.jpg, Other/b.jpg = "bye" and top.jpg = "top!"; each case asks
// about one recorded path in one directory.
struct PlacedCase {
  std::string name;
  std::string dir;       // asked about, below the backup
  std::string recorded;  // the recorded path, relative to the backup
  int64_t size;
  // Expected answer: true only for a regular file with content in that very directory, with a
  // matching size where one is recorded; a size of 0 skips the size comparison.
  bool intact;
};

class PlacedFilesTest : public ::testing::TestWithParam<PlacedCase> {};

TEST_P(PlacedFilesTest, TellsAFileInPlaceOnlyWhereItIsSure) {
  const PlacedCase& c = GetParam();
  testing::ScratchDir dir;
  dir.write("Trips/a.jpg", "hello");
  dir.write("Trips/empty.jpg", "");
  dir.write("Trips/sub.jpg/inner.jpg", "inside");
  dir.write("Other/b.jpg", "bye");
  dir.write("top.jpg", "top!");
  // Built on the backup root; each intact call names a directory below it and passes the recorded
  // path through manifest::hashPath rather than as text.
  PlacedFiles placed(dir.path());
  EXPECT_EQ(placed.intact(dir / c.dir, manifest::hashPath(c.recorded), c.size), c.intact);
  // A second question about another directory lists that one afresh.
  EXPECT_TRUE(placed.intact(dir / "Other", manifest::hashPath("Other/b.jpg"), 3));
  // Repeating the first question after asking about Other shows that the answer for c.dir does not
  // depend on which directory was asked last.
  EXPECT_EQ(placed.intact(dir / c.dir, manifest::hashPath(c.recorded), c.size), c.intact);
}

// "." names the backup root itself, so top.jpg is found there; ".." climbs above the root and must
// answer false, as must a missing directory and a file recorded under another directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacedFilesTest,
    ::testing::Values(PlacedCase{"in_place", "Trips", "Trips/a.jpg", 5, true},
                      PlacedCase{"size_not_recorded", "Trips", "Trips/a.jpg", 0, true},
                      PlacedCase{"other_size", "Trips", "Trips/a.jpg", 6, false},
                      PlacedCase{"empty", "Trips", "Trips/empty.jpg", 0, false},
                      PlacedCase{"missing", "Trips", "Trips/gone.jpg", 5, false},
                      PlacedCase{"a_directory", "Trips", "Trips/sub.jpg", 0, false},
                      PlacedCase{"recorded_in_another_directory", "Trips", "Other/b.jpg", 3, false},
                      PlacedCase{"in_the_root", ".", "top.jpg", 4, true},
                      PlacedCase{"no_such_directory", "Gone", "Gone/a.jpg", 5, false},
                      PlacedCase{"outside_the_backup", "..", "a.jpg", 5, false}),
    [](const ::testing::TestParamInfo<PlacedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace keepframe
