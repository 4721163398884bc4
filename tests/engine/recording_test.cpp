/*
 * Tests the engine's recording helpers. addManifestEntry turns a pending asset and the bridge's
 * result into one manifest entry, and addManifestEntryForResult first checksums the placed file.
 * logEntry stamps log lines, and sourceChanged compares an entry's recorded source stamps with the
 * library's current asset. removeReplacedFile deletes what a re-export superseded.
 * RecordingManifest stands in for a real manifest and keeps each added entry, so tests compare
 * whole entries after pinExportTime has checked the live export stamp and replaced it with a fixed
 * one.
 */
#include "engine/recording.h"

#include <gtest/gtest.h>

#include <ctime>

#include "maintenance/backup_state.h"
#include "manifest/open.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::makeAsset;
using testing::ScratchDir;

// Keeps what was added, in order.
class RecordingManifest : public manifest::Manifest {
 public:
  // Both routes end in AddEntry, so whichever one the code under test calls, the entry lands in
  // `added`.
  void Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) override {
    AddEntry(manifest::NewEntry(id, filename, "", size, cloud));
  }
  // Appends in call order with no de-duplication, so a repeated call shows up as a second entry.
  void AddEntry(const manifest::Entry& e) override { added.push_back(e); }
  void Close() override {}
  // The stubs report an empty manifest that has nothing, so no asset ever looks already recorded
  // to the code under test.
  manifest::EntryMap Entries() override { return {}; }
  bool Has(std::string_view) override { return false; }
  Result<void> OpenAppend() override { return {}; }
  Result<void> Save() override { return {}; }

  std::vector<manifest::Entry> added;
};

class RecordingTest : public ::testing::Test {
 protected:
  // Checks that the only entry added was stamped between `before` and now,
  // and gives it a fixed export time to compare whole.
  void pinExportTime(int64_t before) {
    // time() has one-second resolution and is read after the call, so the inclusive bounds hold
    // even when the stamp lands in the same second as `before`.
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    ASSERT_EQ(m.added.size(), 1u);
    EXPECT_GE(m.added[0].Exported, before);
    EXPECT_LE(m.added[0].Exported, after);
    // A fixed stamp that matches the expected entries below, so they can be compared field by
    // field with operator==.
    m.added[0].Exported = 1700000000;
  }

  // Every result claims the "cloud" source; the default size of 3 matches the three bytes written
  // in the checksum tests.
  ExportResult result(std::string filename, int64_t size = 3, bool skipped = false) {
    ExportResult r;
    r.Filename = std::move(filename);
    r.Size = size;
    r.Cloud = "cloud";
    r.Skipped = skipped;
    return r;
  }

  ScratchDir dir;
  RecordingManifest m;
};

TEST_F(RecordingTest, PathsAreRelativeToTheBackupRoot) {
  struct Case {
    const char* root;
    const char* path;
    const char* want;
  };
  // Each case gives a backup root, the asset's directory and the Path expected. A directory
  // outside the root, an empty root or a root below the directory falls back to the bare filename.
  // A name that only begins with two dots stays inside the root.
  const Case cases[] = {
      {"out", "out", "x.jpg"},
      {"out", "out/2024/05/17", "2024/05/17/x.jpg"},
      {"out", "out/Family/Trips", "Family/Trips/x.jpg"},
      {"out/", "out//Family/./Trips/", "Family/Trips/x.jpg"},
      {"/backup", "/backup/A", "A/x.jpg"},
      {"", "out/A", "x.jpg"},  // no root: the directory itself is the base
      {"out", "elsewhere/A", "x.jpg"},
      {"out/A", "out", "x.jpg"},
      {"out", "/abs/A", "x.jpg"},
      // Directories whose names merely begin with two dots stay inside.
      {"out", "out/...", ".../x.jpg"},
      {"out", "out/..Trip", "..Trip/x.jpg"},
  };
  for (const Case& c : cases) {
    m.added.clear();
    // The two trailing fields are left empty, so only the root and the directory shape the path.
    addManifestEntry(&m, {makeAsset("A", "x.HEIC"), c.root, c.path, ""}, result("x.jpg"), "");
    ASSERT_EQ(m.added.size(), 1u);
    EXPECT_EQ(m.added[0].Path, c.want) << c.root << " + " << c.path;
  }
}

TEST_F(RecordingTest, EntryCarriesTheBridgesResult) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  // The ID's slash is kept as it is, and "abc" is passed as the checksum, which is copied into the
  // entry and not computed.
  addManifestEntry(&m, {makeAsset("ID/1", "IMG.HEIC"), "out", "out/A", "A"}, result("IMG.jpg", 1234), "abc");
  pinExportTime(before);
  EXPECT_EQ(m.added[0], (manifest::Entry{"ID/1", "IMG.jpg", "A/IMG.jpg", 1234, "cloud", "abc", 1700000000}));
  // No manifest open: nothing happens.
  addManifestEntry(nullptr, {makeAsset("ID/1", "IMG.HEIC"), "out", "out/A", "A"}, result("IMG.jpg"), "");
}

TEST_F(RecordingTest, ChecksumsPlacedFilesOnly) {
  // The placed file the checksum reads: the result's filename joined to the asset's directory.
  dir.write("A/x.jpg", "abc");
  pendingAsset pa{makeAsset("A1", "x.HEIC"), dir.path(), dir / "A", ""};
  ASSERT_TRUE(addManifestEntryForResult(testing::realFs(), &m, pa, result("x.jpg"), ChecksumMode::sha256));
  // A skipped result is still added, but with an empty checksum, because no file was placed for
  // it.
  ASSERT_TRUE(addManifestEntryForResult(testing::realFs(), &m, pa, result("x.jpg", 3, true), ChecksumMode::sha256));
  // With ChecksumMode::none the file is not read, and the checksum stays empty.
  ASSERT_TRUE(addManifestEntryForResult(testing::realFs(), &m, pa, result("x.jpg"), ChecksumMode::none));
  ASSERT_EQ(m.added.size(), 3u);
  // The expected value is a hex string of 64 characters, the length of a SHA-256 digest, taken
  // over the file's contents.
  EXPECT_EQ(m.added[0].Checksum, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(m.added[1].Checksum, "");  // skipped
  EXPECT_EQ(m.added[2].Checksum, "");
  // Without a manifest the checksum is still taken, so its failure still counts.
  EXPECT_TRUE(addManifestEntryForResult(testing::realFs(), nullptr, pa, result("x.jpg"), ChecksumMode::sha256));
}

TEST_F(RecordingTest, AFailedChecksumRecordsNothing) {
  // Nothing is written under A, so the checksum's open fails.
  pendingAsset pa{makeAsset("A1", "x.HEIC"), dir.path(), dir / "A", ""};
  auto r = addManifestEntryForResult(testing::realFs(), &m, pa, result("gone.jpg"), ChecksumMode::sha256);
  ASSERT_FALSE(r);
  // The error names the failing operation and the full path, in the same "open <path>: <reason>"
  // form the pipeline tests match.
  EXPECT_EQ(r.error().message, "open " + (dir / "A/gone.jpg") + ": no such file or directory");
  // When the checksum fails, the entry is not added.
  EXPECT_TRUE(m.added.empty());
  // A skipped result needs no file of its own.
  EXPECT_TRUE(addManifestEntryForResult(testing::realFs(), &m, pa, result("gone.jpg", 3, true), ChecksumMode::sha256));
}

TEST_F(RecordingTest, LogEntryIsStampedWithTheTimeAndNamesItsEventAndLevel) {
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  manifest::LogEntry e = logEntry("export_done", "info");
  int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(e.Timestamp, before);
  EXPECT_LE(e.Timestamp, after);
  e.Timestamp = 0;
  // Only level and event are set; every other field is empty or zero, and the level precedes the
  // event in the struct's order.
  EXPECT_EQ(e, (manifest::LogEntry{0, "info", "export_done", "", "", "", 0, "", 0, ""}));
}

// The library's file as it was exported, for telling a photo replaced
// under the same name: its resources' sizes together and its modification
// time.
TEST_F(RecordingTest, EntryRecordsTheSourceItWasExportedFrom) {
  Asset asset = makeAsset("ID/1", "IMG.HEIC");
  // The resource sizes add up to the SourceSize expected below: 1000 + 234 = 1234.
  asset.Resources = {{"photo", "IMG.HEIC", "public.heic", true, 1000}, {"adjustmentData", "IMG.AAE", "", true, 234}};
  // 12:00 at +02:00 is 10:00Z, the instant the SourceChanged cases pair with 1719828000.
  asset.ModificationDate = "2024-07-01T12:00:00+02:00";
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  addManifestEntry(&m, {asset, "out", "out/A", "A"}, result("IMG.jpg", 77), "");
  pinExportTime(before);
  manifest::Entry want{"ID/1", "IMG.jpg", "A/IMG.jpg", 77, "cloud", "", 1700000000};
  want.SourceSize = 1234;
  want.SourceMtime = 1719828000;
  ASSERT_EQ(m.added.size(), 1u);
  EXPECT_EQ(m.added[0], want);
}

TEST(SourceChanged, SizeOrTimeThatDiffersFromWhatWasRecorded) {
  struct Case {
    const char* why;
    int64_t recordedSize, recordedMtime;
    int64_t size;
    std::optional<std::string> modified;
    bool changed;
  };
  // A zero recorded stamp is never compared: when only the size was recorded, a later date is no
  // change. Likewise, a library that gives no size or date, or gives a date that cannot be parsed,
  // reports no change.
  const Case cases[] = {
      {"unchanged", 1234, 1719828000, 1234, "2024-07-01T10:00:00Z", false},
      {"same instant, other offset", 1234, 1719828000, 1234, "2024-07-01T12:00:00+02:00", false},
      {"other size", 1234, 1719828000, 1235, "2024-07-01T10:00:00Z", true},
      {"other time", 1234, 1719828000, 1234, "2024-07-01T10:00:01Z", true},
      {"both", 1234, 1719828000, 99, "2025-01-01T00:00:00Z", true},
      {"an entry that recorded nothing", 0, 0, 99, "2025-01-01T00:00:00Z", false},
      {"only the size recorded", 1234, 0, 1234, "2025-01-01T00:00:00Z", false},
      {"a library that says nothing", 1234, 1719828000, 0, std::nullopt, false},
      {"an unreadable date", 1234, 1719828000, 1234, "yesterday", false},
  };
  for (const Case& c : cases) {
    manifest::Entry recorded{"A", "a.jpg", "a.jpg", 5, "local", "", 1};
    recorded.SourceSize = c.recordedSize;
    recorded.SourceMtime = c.recordedMtime;
    Asset asset = makeAsset("A", "a.jpg");
    // A size of 0 leaves the asset with no resources at all, as a library that reports no size
    // would.
    if (c.size > 0) asset.Resources = {{"photo", "a.jpg", "public.jpeg", true, c.size}};
    asset.ModificationDate = c.modified;
    EXPECT_EQ(sourceChanged(recorded, asset), c.changed) << c.why;
  }
}

// An original's further files are recorded with the library files they
// were copied from, paired in order with the resources after the first that
// hold something; lists that do not pair up record no stamps at all.
TEST_F(RecordingTest, ExtraFilesRecordTheResourcesTheyWereCopiedFrom) {
  struct Case {
    const char* why;
    std::vector<AssetResource> further;
    std::vector<manifest::ExtraFile> want;
  };
  // In the first case, the AAE resource has size 0 and is skipped, so MOV pairs with 500 and XMP
  // with 60. 10:00:05Z is 1719828000 + 5. With two files and one resource, no stamps are kept at
  // all.
  const Case cases[] = {
      {"each beside its resource",
       {{"pairedVideo", "IMG.MOV", "", true, 500, "2024-07-01T10:00:05Z"},
        {"adjustmentData", "IMG.AAE", "", true, 0, "2024-07-01T10:00:06Z"},
        {"sidecar", "IMG.XMP", "", true, 60, "2024-07-01T10:00:07Z"}},
       {{"A/IMG.MOV", 501, "", 500, 1719828005}, {"A/IMG.XMP", 61, "", 60, 1719828007}}},
      {"a resource without a date", {{"pairedVideo", "IMG.MOV", "", true, 500}, {"sidecar", "IMG.XMP", "", true, 60}},
       {{"A/IMG.MOV", 501, "", 500, 0}, {"A/IMG.XMP", 61, "", 60, 0}}},
      {"more files than resources", {{"pairedVideo", "IMG.MOV", "", true, 500, "2024-07-01T10:00:05Z"}},
       {{"A/IMG.MOV", 501, ""}, {"A/IMG.XMP", 61, ""}}},
  };
  for (const Case& c : cases) {
    Asset asset = makeAsset("ID/1", "IMG.HEIC");
    // The first resource is the original itself and is never paired; only the resources after it
    // are paired with the extra files.
    asset.Resources = {{"photo", "IMG.HEIC", "public.heic", true, 1000, "2024-07-01T10:00:00Z"}};
    asset.Resources.insert(asset.Resources.end(), c.further.begin(), c.further.end());
    ExportResult placed = result("IMG.HEIC", 1000);
    // Extra files are named relative to the asset's directory and are recorded below the root as
    // "A/IMG.MOV", with the exported sizes.
    placed.ExtraFiles = {{"IMG.MOV", 501}, {"IMG.XMP", 61}};
    m.added.clear();
    addManifestEntry(&m, {asset, "out", "out/A", "A"}, placed, "");
    ASSERT_EQ(m.added.size(), 1u) << c.why;
    EXPECT_EQ(m.added[0].ExtraFiles, c.want) << c.why;
  }
}

// The change test over an entry whose extra files carry their sources'
// stamps: a further file edited in place (the same size, a later time), one
// removed, added or emptied, and two that traded sizes are all changes.
TEST(SourceChanged, FurtherFilesThatDifferFromWhatTheirEntryRecorded) {
  const std::vector<manifest::ExtraFile> stamped = {{"A/IMG.MOV", 500, "", 500, 1719828005},
                                                    {"A/IMG.XMP", 60, "", 60, 1719828007}};
  const AssetResource movie{"pairedVideo", "IMG.MOV", "", true, 500, "2024-07-01T10:00:05Z"};
  const AssetResource xmp{"sidecar", "IMG.XMP", "", true, 60, "2024-07-01T10:00:07Z"};
  struct Case {
    const char* why;
    std::vector<manifest::ExtraFile> recorded;
    std::vector<AssetResource> further;
    bool changed;
  };
  // A zero-size resource added between the others is skipped in pairing, so the list still lines
  // up. Without dates, only the sizes are compared, and they are equal. An entry that has no
  // source stamps is never reported as changed.
  const Case cases[] = {
      {"unchanged", stamped, {movie, xmp}, false},
      {"edited to the same size", stamped, {movie, {"sidecar", "IMG.XMP", "", true, 60, "2024-07-01T10:09:00Z"}}, true},
      {"grown", stamped, {movie, {"sidecar", "IMG.XMP", "", true, 61, "2024-07-01T10:00:07Z"}}, true},
      {"two that traded sizes",
       stamped,
       {{"pairedVideo", "IMG.MOV", "", true, 60, "2024-07-01T10:00:05Z"},
        {"sidecar", "IMG.XMP", "", true, 500, "2024-07-01T10:00:07Z"}},
       true},
      {"one removed", stamped, {movie}, true},
      {"one emptied", stamped, {movie, {"sidecar", "IMG.XMP", "", true, 0, "2024-07-01T10:09:00Z"}}, true},
      {"one added", stamped, {movie, xmp, {"adjustmentData", "IMG.AAE", "", true, 9, "2024-07-01T10:09:00Z"}}, true},
      {"an empty one added, never placed", stamped, {movie, {"adjustmentData", "IMG.AAE", "", true, 0}, xmp}, false},
      {"a library that gives no dates", stamped, {{"pairedVideo", "IMG.MOV", "", true, 500},
                                                  {"sidecar", "IMG.XMP", "", true, 60}}, false},
      {"an entry made before the stamps", {{"A/IMG.MOV", 500, ""}, {"A/IMG.XMP", 60, ""}},
       {movie, {"sidecar", "IMG.XMP", "", true, 60, "2024-07-01T10:09:00Z"}}, false},
  };
  for (const Case& c : cases) {
    manifest::Entry recorded{"A", "IMG.HEIC", "A/IMG.HEIC", 1000, "local", "", 1};
    recorded.ExtraFiles = c.recorded;
    Asset asset = makeAsset("A", "IMG.HEIC");
    asset.Resources = {{"photo", "IMG.HEIC", "public.heic", true, 1000}};
    asset.Resources.insert(asset.Resources.end(), c.further.begin(), c.further.end());
    EXPECT_EQ(sourceChanged(recorded, asset), c.changed) << c.why;
    // backupState over the same entry must agree with sourceChanged: changed when the sources
    // differ, backedUp when they do not.
    EXPECT_EQ(backupState(findIn(manifest::EntryMap{{"A", recorded}}), asset),
              c.changed ? BackupState::changed : BackupState::backedUp)
        << c.why;
  }
}

// Once the new entry is recorded, the further files of the replaced one
// that the export did not place again go; those it placed again stay.
TEST_F(RecordingTest, RemoveReplacedFileTakesTheFurtherFilesNoLongerPlaced) {
  ScratchDir scratch;
  for (const char* file : {"Trips/IMG_1.HEIC", "Trips/IMG_1.MOV", "Trips/IMG_1.AAE", "Trips/IMG_1.XMP", "Other.MOV"}) {
    scratch.write(file, "media");
  }
  // The fifth field is the path recorded for the file this export replaces, relative to the
  // scratch root.
  pendingAsset pa{makeAsset("A", "IMG_1.HEIC"), scratch.path(), scratch / "Trips", "Trips", "Trips/IMG_1.HEIC"};
  // "../Other.MOV" leaves the backup, and "Trips/.." names the backup itself. Both must survive,
  // as the assertions below check.
  pa.replacesExtraFiles = {"Trips/IMG_1.MOV", "Trips/IMG_1.AAE", "Trips/IMG_1.XMP", "../Other.MOV", "Trips/.."};
  ExportResult placed = result("IMG_1.HEIC");
  // The XMP was placed again by this export, so it is kept; the MOV and AAE were not, so they go.
  placed.ExtraFiles = {{"IMG_1.XMP", 5}};
  removeReplacedFile(testing::realFs(), pa, placed);
  EXPECT_TRUE(scratch.exists("Trips/IMG_1.HEIC"));
  EXPECT_TRUE(scratch.exists("Trips/IMG_1.XMP"));
  EXPECT_FALSE(scratch.exists("Trips/IMG_1.MOV"));
  EXPECT_FALSE(scratch.exists("Trips/IMG_1.AAE"));
  EXPECT_TRUE(scratch.exists("Other.MOV"));
  EXPECT_TRUE(scratch.exists("Trips"));
}

// After an asset's new file is placed and recorded, the file it replaces
// goes, with the sidecars of it that describe the asset, and nothing else.
TEST_F(RecordingTest, RemoveReplacedFileTakesOnlyTheAssetsOldFile) {
  struct Case {
    const char* why;
    std::string replaces;
    std::string placed;
    std::vector<std::string> gone;
  };
  // When the placed file lands at the replaced path, that path is the new file, and nothing is
  // removed. When it lands in a new place, the old file goes with its sidecars. A path outside the
  // backup, or one that names the backup itself, is left alone.
  const Case cases[] = {
      {"a preview under a new name", "Trips/0003_A.jpg", "0007_A.jpg",
       {"Trips/0003_A.jpg", "Trips/0003_A.xmp", "Trips/0003_A.json"}},
      {"an original in its old place", "Trips/IMG_1.jpg", "IMG_1.jpg", {}},
      {"an original in a new date folder", "Trips/IMG_1.jpg", "2024/IMG_1.jpg",
       {"Trips/IMG_1.jpg", "Trips/IMG_1.xmp", "Trips/IMG_1.json"}},
      {"a recorded path outside the backup", "../Trips/0003_A.jpg", "0007_A.jpg", {}},
      {"the backup itself", "Trips/..", "0007_A.jpg", {}},
      {"nothing replaced", "", "0007_A.jpg", {}},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::vector<std::string> files = {"Trips/0003_A.jpg", "Trips/0003_A.xmp",  "Trips/0003_A.json",
                                            "Trips/IMG_1.jpg",  "Trips/IMG_1.xmp",   "Trips/IMG_1.json",
                                            "Trips/0003_B.jpg", "Trips/0003_B.xmp"};
    for (const std::string& file : files) {
      // The sidecars carry an asset ID, so removal can tell A's sidecars from B's, which sit
      // beside them and must stay.
      const std::string id = file.find("_B") != std::string::npos ? "B" : "A";
      scratch.write(file, file.ends_with(".xmp")    ? "<x keepframe:assetID=\"" + id + "\"/>"
                          : file.ends_with(".json") ? "{\"AssetID\": \"" + id + "\"}"
                                                    : "media");
    }
    // The new file the export placed; it must survive every case.
    scratch.write("Trips/0007_A.jpg", "new");
    pendingAsset pa{makeAsset("A", "a.jpg"), scratch.path(), scratch / "Trips", "Trips", c.replaces};
    removeReplacedFile(testing::realFs(), pa, result(c.placed));
    for (const std::string& file : files) {
      const bool gone = std::find(c.gone.begin(), c.gone.end(), file) != c.gone.end();
      EXPECT_EQ(scratch.exists(file), !gone) << c.why << ": " << file;
    }
    EXPECT_TRUE(scratch.exists("Trips/0007_A.jpg")) << c.why;
  }
}

}  // namespace
}  // namespace keepframe
