// An original's further files (its other resources: a Live Photo's video,
// the RAW of a pair, the edit file, another program's sidecar) placed beside
// it under the same rules, recorded with its entry, and taken up after a
// kill like the original itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "base/fs.h"
#include "base/paths.h"
#include "engine/backup_all.h"
#include "engine/export_one.h"
#include "engine/export_plan.h"
#include "engine/noted_placements.h"
#include "engine/recording.h"
#include "maintenance/load_entries.h"
#include "manifest/open.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;
using testing::ScratchDir;

// SHA-256 in hex of the text "heic bytes"; the recording test expects it as the original's
// checksum.
const std::string kHeicSHA = "ffa1f84230f739652c2560839a190d8bf15a001d4ca61515148ce744cd1dfb6a";

// Names directly inside dir. Because an error_code is passed, a missing directory yields an empty
// set instead of throwing, which lets the staging-area check pass whether .keepframe-tmp is empty
// or gone.
std::set<std::string> names(const std::string& dir) {
  std::set<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) found.insert(e.path().filename().string());
  return found;
}

// An asset whose resources are `files` (name and content), the first its
// original, as the library lists them.
Asset withResources(const std::string& id, const std::vector<std::pair<std::string, std::string>>& files) {
  // Every resource is listed as a photo of type public.jpeg, whatever its name, with its size
  // taken from the given content.
  Asset a = makeAsset(id, files.front().first);
  for (const auto& [name, content] : files) {
    a.Resources.push_back({"photo", name, "public.jpeg", true, static_cast<int64_t>(content.size())});
  }
  return a;
}

// The bridge writes every resource of the asset with the given contents, as
// the native original export does.
void writesResources(FakeBridge& bridge, std::map<std::string, std::vector<std::pair<std::string, std::string>>> byID) {
  // Looks up the files by asset ID, where at() throws for an ID the test did not register. It
  // creates the output directory and writes each file, including empty ones. The first file
  // becomes the result's Filename and Size, and each later one is added to ExtraFiles.
  bridge.onExport = [byID](const ExportCall& call) -> Result<ExportResult> {
    const auto& files = byID.at(call.assetID);
    if (auto made = fs::mkdirAll(call.outputDir, 0755); !made) return made.error();
    ExportResult r;
    r.Cloud = "local";
    for (size_t i = 0; i < files.size(); ++i) {
      const auto& [name, content] = files[i];
      if (auto w = fs::writeFile(paths::join({call.outputDir, name}), content, 0644); !w) return w.error();
      if (i == 0) {
        r.Filename = name;
        r.Size = static_cast<int64_t>(content.size());
      } else {
        r.ExtraFiles.push_back({name, static_cast<int64_t>(content.size())});
      }
    }
    return r;
  };
}

// Every test here exports originals, and within one test all exports share the same destination
// claims.
class ExtraFilesExport : public ::testing::Test {
 protected:
  ExtraFilesExport() { originals.originals = true; }

  ScratchDir dir;
  FakeBridge bridge;
  ExportPlan originals;
  DestinationClaims claims;
};

// The empty .AAE is written by the bridge but left out of the result. The .MOV's name is already
// claimed by another asset, so it is placed as "0005_IMG_1.MOV", the 5 being the number passed to
// exportOneAtomic. The .DNG keeps its name and is claimed by L1. Nothing remains in the staging
// directory.
TEST_F(ExtraFilesExport, PlacesEachNonEmptyFileBesideTheOriginalUnderItsOwnClaim) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"IMG_1.HEIC", "heic bytes"}, {"IMG_1.MOV", "live video"}, {"IMG_1.AAE", ""}, {"IMG_1.DNG", "raw"}};
  writesResources(bridge, {{"L1", files}});
  // Another asset's recorded file holds the movie's name.
  claims.record(dir / "Trips/IMG_1.MOV", "OTHER");
  dir.write("Trips/IMG_1.MOV", "someone else's");

  // The fields are the asset, the backup root, the destination directory and an empty album name.
  pendingAsset pa{withResources("L1", files), dir.path(), dir / "Trips", ""};
  ExportOutcome out = exportOneAtomic(testing::realFs(), bridge, originals, pa, 5, claims);
  ASSERT_TRUE(out.ok()) << out.err->message;
  EXPECT_EQ(out.result.Filename, "IMG_1.HEIC");
  ASSERT_EQ(out.result.ExtraFiles.size(), 2u);
  EXPECT_EQ(out.result.ExtraFiles[0].Filename, "0005_IMG_1.MOV");
  EXPECT_EQ(out.result.ExtraFiles[0].Size, 10);
  EXPECT_EQ(out.result.ExtraFiles[1].Filename, "IMG_1.DNG");
  EXPECT_EQ(out.result.ExtraFiles[1].Size, 3);
  EXPECT_EQ(names(dir / "Trips"),
            (std::set<std::string>{"IMG_1.HEIC", "IMG_1.MOV", "0005_IMG_1.MOV", "IMG_1.DNG"}));
  // The other asset's file of the same name is left as it was.
  EXPECT_EQ(dir.read("Trips/IMG_1.MOV"), "someone else's");
  EXPECT_EQ(dir.read("Trips/0005_IMG_1.MOV"), "live video");
  EXPECT_EQ(claims.ownerOf(dir / "Trips/IMG_1.DNG"), "L1");
  EXPECT_TRUE(names(dir / ".keepframe-tmp").empty());
}

// Extra files recorded in a manifest entry count as claimed by that entry's asset.
TEST_F(ExtraFilesExport, RecordedExtraFilesBelongToTheirAsset) {
  manifest::Entry live{"L1", "IMG_1.HEIC", "Trips/IMG_1.HEIC", 10, "local", "", 1};
  live.ExtraFiles = {{"Trips/IMG_1.MOV", 10, ""}};
  claims.recordEntries(dir.path(), {{"L1", live}});
  EXPECT_EQ(claims.ownerOf(dir / "Trips/IMG_1.MOV"), "L1");
  // A movie of its own with the Live Photo's movie's name goes beside it.
  auto claim = claims.claim(dir / "Trips", "IMG_1.MOV", "V2", 7);
  ASSERT_TRUE(claim) << claim.error().message;
  EXPECT_EQ(claim->path, dir / "Trips/0007_IMG_1.MOV");
}

// Each case makes the bridge report an extra file that cannot be accepted. The asset must fail
// with that message, and even the original, which was written, must not appear in the destination.
TEST_F(ExtraFilesExport, ABadFileListFailsTheAssetAndPlacesNoOriginal) {
  struct Case {
    std::string what;
    std::vector<ExportedFile> extras;
    std::string error;
  };
  const Case cases[] = {
      {"a path for a name", {{"../IMG_1.MOV", 10}}, "bridge returned an invalid file name \"../IMG_1.MOV\""},
      {"the original's name", {{"IMG_1.HEIC", 10}}, "bridge returned the file name \"IMG_1.HEIC\" twice"},
      {"a file not written", {{"IMG_1.MOV", 10}}, "exported file missing: IMG_1.MOV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each case, so an original left over from one case cannot hide a failure in
    // the next.
    ScratchDir root;
    // The bridge writes only the original, so an extra file it names is never on disk.
    bridge.onExport = [&c](const ExportCall& call) -> Result<ExportResult> {
      if (auto w = fs::writeFile(paths::join({call.outputDir, "IMG_1.HEIC"}), "heic bytes", 0644); !w) {
        return w.error();
      }
      return ExportResult{"IMG_1.HEIC", 10, "local", false, "", c.extras};
    };
    pendingAsset pa{makeAsset("L1", "IMG_1.HEIC"), root.path(), root / "Trips", ""};
    ExportOutcome out = exportOneAtomic(testing::realFs(), bridge, originals, pa, 5, claims);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.err->message, c.error);
    EXPECT_FALSE(root.exists("Trips/IMG_1.HEIC"));
  }
}

// Paths are stored relative to the root. With sha256, the original and each extra file get a
// checksum; with none, they get "". When an extra file cannot be read the call fails, and the
// entry already recorded stays as it was.
TEST_F(ExtraFilesExport, RecordsEachFileRelativeToTheRootWithItsChecksum) {
  dir.write("Trips/IMG_1.HEIC", "heic bytes");
  dir.write("Trips/0005_IMG_1.MOV", "live video");
  // A JSONL manifest in the root, opened for appending before entries are added.
  auto opened = manifest::Default.Open(testing::realFs(), dir.path(), "jsonl");
  ASSERT_TRUE(opened);
  ASSERT_TRUE((*opened)->OpenAppend());
  pendingAsset pa{makeAsset("L1", "IMG_1.HEIC"), dir.path(), dir / "Trips", ""};
  ExportResult result{"IMG_1.HEIC", 10, "local", false, "", {{"0005_IMG_1.MOV", 10}}};

  ASSERT_TRUE(addManifestEntryForResult(testing::realFs(), opened->get(), pa, result, ChecksumMode::sha256));
  std::optional<manifest::Entry> entry = (*opened)->Find("L1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Path, "Trips/IMG_1.HEIC");
  EXPECT_EQ(entry->Checksum, kHeicSHA);
  EXPECT_EQ(entry->ExtraFiles,
            (std::vector<manifest::ExtraFile>{
                {"Trips/0005_IMG_1.MOV", 10, "81038578019f15ab0850cb5183291a02ec32b7b99aa964b7db991b795a3af874"}}));

  ASSERT_TRUE(addManifestEntryForResult(testing::realFs(), opened->get(), pa, result, ChecksumMode::none));
  EXPECT_EQ((*opened)->Find("L1")->ExtraFiles, (std::vector<manifest::ExtraFile>{{"Trips/0005_IMG_1.MOV", 10, ""}}));

  // A further file that cannot be read records nothing.
  (void)fs::removeFile(dir / "Trips/0005_IMG_1.MOV");
  ASSERT_FALSE(addManifestEntryForResult(testing::realFs(), opened->get(), pa, result, ChecksumMode::sha256));
  // The entry still carries the empty checksum from the ChecksumMode::none call, so the failed
  // call changed nothing.
  EXPECT_EQ((*opened)->Find("L1")->Checksum, "");
  (*opened)->Close();
}

// L1's original and movie are both on disk and noted, so L1 is recorded without being exported.
// L2's movie is missing, so L2 is exported again and its movie written. Both entries end up with
// their movie as an extra file.
TEST_F(ExtraFilesExport, AKilledRunsFilesAreTakenUpOnlyWhenAllOfThemAreThere) {
  const std::vector<std::pair<std::string, std::string>> whole = {{"IMG_1.HEIC", "heic bytes"},
                                                                    {"IMG_1.MOV", "live video"}};
  const std::vector<std::pair<std::string, std::string>> cut = {{"IMG_2.HEIC", "heic bytes"},
                                                                  {"IMG_2.MOV", "live video"}};
  writesResources(bridge, {{"L1", whole}, {"L2", cut}});
  bridge.addAlbum("A1", "Trips", {withResources("L1", whole), withResources("L2", cut)});
  // An empty manifest file, as a run killed before recording anything would leave it.
  dir.write("out/downloads.jsonl", "");
  dir.write("out/Trips/IMG_1.HEIC", "heic bytes");
  dir.write("out/Trips/IMG_1.MOV", "live video");
  // IMG_2.MOV was never written, so L2 counts as unfinished.
  dir.write("out/Trips/IMG_2.HEIC", "heic bytes");  // its movie is not there
  // As the killed run noted them: further resources first.
  testing::notePlaced(dir / "out", "L1", "Trips/IMG_1.MOV", true);
  testing::notePlaced(dir / "out", "L1", "Trips/IMG_1.HEIC");
  testing::notePlaced(dir / "out", "L2", "Trips/IMG_2.HEIC");

  // Only L2 goes back to the bridge.
  std::ostringstream out, err;
  ASSERT_EQ(cmdBackupAll({"--out", dir / "out", "--originals"}, out, err, bridge), 0) << err.str();
  std::set<std::string> exported;
  for (const ExportCall& call : bridge.exportCalls()) exported.insert(call.assetID);
  EXPECT_EQ(exported, (std::set<std::string>{"L2"}));
  auto recorded = loadManifestEntries(dir / "out", "jsonl");
  ASSERT_TRUE(recorded) << recorded.error().message;
  EXPECT_EQ(recorded->entries().at("L1").ExtraFiles, (std::vector<manifest::ExtraFile>{{"Trips/IMG_1.MOV", 10, "", 10, 0}}));
  EXPECT_EQ(recorded->entries().at("L2").ExtraFiles, (std::vector<manifest::ExtraFile>{{"Trips/IMG_2.MOV", 10, "", 10, 0}}));
  EXPECT_EQ(dir.read("out/Trips/IMG_2.MOV"), "live video");
  EXPECT_EQ(recorded->entries().at("L2").Path, "Trips/IMG_2.HEIC");
}

// Every file a run places (an original and each of its further files) is
// flushed before it takes its final name, and its directory after, all
// before the manifest entry that records it is written: a crash never
// leaves an entry for a file that is not on disk.
TEST(PlacedFiles, AreOnDiskBeforeTheManifestRecordsThem) {
  // Runs a full backup-all over a file system that logs each call as an event, with paths relative
  // to out. One worker is used.
  ScratchDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {{"IMG_1.HEIC", "heic bytes"},
                                                                  {"IMG_1.MOV", "live video"}};
  FakeBridge bridge;
  bridge.addAlbum("A1", "Trips", {withResources("L1", files)});
  writesResources(bridge, {{"L1", files}});
  const std::string out = dir / "out";
  testing::FaultyFileSystem fs(out);
  size_t recordedAt = 0;  // the events before the entry's line was written
  fs.before(testing::FsCall::Write, [&](const std::string& path) {
    // Records how many events came before the first write to the manifest; later writes leave it
    // unchanged.
    if (path == out + "/downloads.jsonl" && recordedAt == 0) recordedAt = fs.events().size();
  });
  std::ostringstream o, e;
  ASSERT_EQ(cmdBackupAll({"--out", out, "--originals", "--concurrency", "1"}, o, e, bridge, fs), 0) << e.str();
  const std::vector<std::string> events = fs.events();
  // A value of 0 would mean the manifest was never written, and the ordering check below would
  // prove nothing.
  ASSERT_GT(recordedAt, 0u);
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const std::string placed = "Trips/" + name;
    // The event that moves this file from the staging directory to its final path, matched by its
    // destination and content.
    auto renamed = std::find_if(events.begin(), events.end(), [&](const std::string& event) {
      return event.starts_with("rename .keepframe-tmp/") && event.ends_with(" " + placed + ": " + content);
    });
    ASSERT_NE(renamed, events.end());
    // The text after "rename " up to the next space is the staged path, for example
    // ".keepframe-tmp/…" in "rename .keepframe-tmp/… Trips/IMG_1.HEIC: heic bytes".
    const std::string staged = renamed->substr(7, renamed->find(' ', 7) - 7);
    // The staged file must have been flushed, with this content, somewhere before its rename.
    auto flushed = std::find(events.begin(), renamed, "fsync " + staged + ": " + content);
    EXPECT_NE(flushed, renamed) << "renamed into place unflushed";
    // The Trips directory must be flushed after the rename, and that flush must come before the
    // manifest write.
    auto directory = std::find(renamed, events.end(), "fsync directory Trips");
    ASSERT_NE(directory, events.end()) << "its name never flushed";
    EXPECT_LT(static_cast<size_t>(directory - events.begin()), recordedAt) << "recorded before it was on disk";
  }
}

// A second backup of a Live Photo with its sidecar after the library changed
// only in a further file: an edit that keeps the size exports the asset
// again with the new file; a removal exports it again and takes the file
// out of the backup once the new entry is recorded.
TEST_F(ExtraFilesExport, AFurtherFileChangedInTheLibraryIsBackedUpAgain) {
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> now;
    std::vector<const char*> dates;  // of each file now
    bool exported;
    std::set<std::string> inBackup;
    std::string xmp;  // the backup's copy afterwards, or "" when gone
  };
  const std::vector<std::pair<std::string, std::string>> was = {
      {"IMG_1.HEIC", "heic bytes"}, {"IMG_1.MOV", "live video"}, {"IMG_1.XMP", "rating 3"}};
  const std::vector<const char*> wasDates = {"2024-07-01T10:00:00Z", "2024-07-01T10:00:01Z", "2024-07-01T10:00:02Z"};
  const Case cases[] = {
      {"unchanged", was, wasDates, false, {"IMG_1.HEIC", "IMG_1.MOV", "IMG_1.XMP"}, "rating 3"},
      {"the sidecar edited to the same size",
       {{"IMG_1.HEIC", "heic bytes"}, {"IMG_1.MOV", "live video"}, {"IMG_1.XMP", "rating 5"}},
       {"2024-07-01T10:00:00Z", "2024-07-01T10:00:01Z", "2024-07-02T08:30:00Z"},
       true,
       {"IMG_1.HEIC", "IMG_1.MOV", "IMG_1.XMP"},
       "rating 5"},
      {"the movie removed",
       {{"IMG_1.HEIC", "heic bytes"}, {"IMG_1.XMP", "rating 3"}},
       {"2024-07-01T10:00:00Z", "2024-07-01T10:00:02Z"},
       true,
       std::set<std::string>{"IMG_1.HEIC", "IMG_1.XMP"},
       "rating 3"},
  };
  // The asset's own date is the first file's date, and that never changes between cases. Only the
  // per-resource dates mark the edited sidecar.
  auto listed = [](const std::vector<std::pair<std::string, std::string>>& files,
                   const std::vector<const char*>& dates) {
    Asset a = withResources("L1", files);
    a.ModificationDate = dates.front();
    for (size_t i = 0; i < dates.size(); ++i) a.Resources[i].ModificationDate = dates[i];
    return a;
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    FakeBridge library;
    // A fresh library and output for each case, backed up once with the original files and dates.
    writesResources(library, {{"L1", was}});
    library.addAlbum("A1", "Trips", {listed(was, wasDates)});
    std::ostringstream out, err;
    ASSERT_EQ(cmdBackupAll({"--out", scratch / "out", "--originals"}, out, err, library), 0) << err.str();

    FakeBridge changed;
    writesResources(changed, {{"L1", c.now}});
    changed.addAlbum("A1", "Trips", {listed(c.now, c.dates)});
    ASSERT_EQ(cmdBackupAll({"--out", scratch / "out", "--originals"}, out, err, changed), 0) << err.str();
    // Calls are counted on the second bridge alone, so the first run's export does not count.
    EXPECT_EQ(changed.exportCalls().size(), c.exported ? 1u : 0u) << c.why;
    EXPECT_EQ(names(scratch / "out/Trips"), c.inBackup) << c.why;
    EXPECT_EQ(scratch.read("out/Trips/IMG_1.XMP"), c.xmp) << c.why;
    auto recorded = loadManifestEntries(scratch / "out", "jsonl");
    ASSERT_TRUE(recorded) << recorded.error().message;
    const manifest::EntryMap entries = recorded->entries();
    std::set<std::string> paths;
    for (const manifest::ExtraFile& f : entries.at("L1").ExtraFiles) paths.insert(f.Path);
    std::set<std::string> want;
    // The expected extra-file paths are the backup's files other than the original, each under
    // "Trips/".
    for (const std::string& name : c.inBackup) {
      if (name != "IMG_1.HEIC") want.insert("Trips/" + name);
    }
    EXPECT_EQ(paths, want) << c.why;
  }
}

}  // namespace
}  // namespace keepframe
