/*
 * Tests exporting a single asset: the bridge writes into a fresh staging directory, and the file
 * is then renamed into the album's destination directory under a name taken from
 * DestinationClaims. Staging normally happens below the backup root's .keepframe-tmp; when that
 * cannot be made, a temporary directory beside the destination is used instead. The tests check
 * that every failure path removes its staging directory, does not replace another asset's file,
 * and does not keep a claim it never used. The retry wrappers are run with a pause hook that only
 * records durations, and a FaultyFileSystem injects errors into chosen calls.
 */
#include "engine/export_one.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/fs.h"
#include "base/paths.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using namespace std::chrono_literals;
using testing::ExportCall;
using testing::FakeBridge;
using testing::makeAsset;
using testing::ScratchDir;

// Lists the names directly inside dir; the error_code overload gives an empty set for a missing
// directory instead of throwing.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

class ExportOneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records each retry pause instead of sleeping, so the retry tests check the durations without
    // waiting.
    services.timings.retryPause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
  }

  // The retry count goes into plan.options.retry; every other option keeps its default.
  static ExportPlan planOf(int64_t size, int64_t quality, bool originals, int64_t retry = 0) {
    ExportPlan plan;
    plan.size = size;
    plan.quality = quality;
    plan.originals = originals;
    plan.options.retry = retry;
    return plan;
  }

  pendingAsset pending(const std::string& id, const std::string& filename, const std::string& sub = "Trips") {
    // The backup root is the scratch directory and the destination is its subdirectory sub, so
    // staging lands below dir/.keepframe-tmp.
    return {makeAsset(id, filename), dir.path(), dir / sub, ""};
  }

  // Makes the bridge write `content` under `filename` for every call,
  // creating the output directory as the real one does.
  void bridgeWrites(const std::string& filename, const std::string& content) {
    // Captures by value, so a later call to bridgeWrites replaces the behaviour cleanly; Size is
    // the content length, which is why "jpeg bytes" reports 10.
    bridge.onExport = [filename, content](const ExportCall& call) -> Result<ExportResult> {
      if (auto made = fs::mkdirAll(call.outputDir, 0755); !made) return made.error();
      if (auto w = fs::writeFile(paths::join({call.outputDir, filename}), content, 0644); !w) return w.error();
      ExportResult r;
      r.Filename = filename;
      r.Size = static_cast<int64_t>(content.size());
      r.Cloud = "local";
      return r;
    };
  }

  // Lists the staging directories left below the root's staging directory; it is empty once each
  // export has removed its own.
  std::set<std::string> staging() const { return entries(dir / ".keepframe-tmp"); }

  ScratchDir dir;
  testing::FaultyFileSystem fs;
  FakeBridge bridge;
  RunStatus unheard;  // one asset's export tells nobody anything
  RunServices services{fs, bridge, unheard};
  // Shared by all exports in one test, so a name taken by one asset stays taken for the next.
  DestinationClaims claims;
  std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(ExportOneTest, PlacesTheStagedFileAndRemovesTheStagingDirectory) {
  bridgeWrites("IMG_0001.jpg", "jpeg bytes");
  pendingAsset pa = pending("ABC/L0/001", "IMG_0001.HEIC");
  // The index 7 reaches the bridge unchanged, and the variant without a slot passes -1 as the slot
  // index.
  ExportOutcome out = exportOneAtomic(fs, bridge, planOf(1024, 85, false), pa, 7, claims);
  ASSERT_TRUE(out.ok()) << out.err->message;
  EXPECT_EQ(out.result.Filename, "IMG_0001.jpg");
  EXPECT_EQ(out.result.Size, 10);
  EXPECT_EQ(dir.read("Trips/IMG_0001.jpg"), "jpeg bytes");
  // The staging root outlives the export, but the per-export directory inside it is gone.
  EXPECT_TRUE(dir.exists(".keepframe-tmp"));
  EXPECT_TRUE(staging().empty());

  auto calls = bridge.exportCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].original);
  EXPECT_EQ(calls[0].targetSize, 1024);
  EXPECT_EQ(calls[0].quality, 85);
  EXPECT_EQ(calls[0].index, 7);
  EXPECT_EQ(calls[0].slotIndex, -1);
  EXPECT_EQ(paths::dir(calls[0].outputDir), dir / ".keepframe-tmp");
  // The staging directory is named after the asset id with '/' turned into '_' plus a suffix:
  // "ABC/L0/001" gives a name that starts with "ABC_L0_001-".
  EXPECT_EQ(paths::base(calls[0].outputDir).rfind("ABC_L0_001-", 0), 0u) << calls[0].outputDir;
}

// The plan's preview options reach the bridge with every export: size,
// quality, format, and what of the photo's metadata the preview carries.
TEST(ExportSpecTest, ThePlanSaysWhatEachExportMakes) {
  // Originals get no preview spec. previewMetadata false gives none; otherwise stripLocation gives
  // withoutLocation, while keep and stripAddress both keep all metadata.
  const struct {
    const char* name;
    bool originals;
    PreviewFormat format;
    bool previewMetadata;
    XmpPrivacy privacy;
    std::optional<PreviewSpec> expected;
  } cases[] = {
      {"original", true, PreviewFormat::webp, true, XmpPrivacy::stripLocation, std::nullopt},
      {"webp with all", false, PreviewFormat::webp, true, XmpPrivacy::keep,
       PreviewSpec{640, 70, "webp", PreviewMetadata::all}},
      {"png without the place", false, PreviewFormat::png, true, XmpPrivacy::stripLocation,
       PreviewSpec{640, 70, "png", PreviewMetadata::withoutLocation}},
      {"heic bare", false, PreviewFormat::heic, false, XmpPrivacy::stripLocation,
       PreviewSpec{640, 70, "heic", PreviewMetadata::none}},
      {"address stripped keeps the place", false, PreviewFormat::jpeg, true, XmpPrivacy::stripAddress,
       PreviewSpec{640, 70, "jpeg", PreviewMetadata::all}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExportPlan plan;
    plan.originals = c.originals;
    plan.size = 640;
    plan.quality = 70;
    plan.options.format = c.format;
    plan.options.previewMetadata = c.previewMetadata;
    plan.options.sidecars.privacy = c.privacy;
    // Size and quality are fixed at 640 and 70, so these cases differ only in format and metadata.
    const ExportSpec request = exportSpecFor(plan);
    ASSERT_EQ(request.preview.has_value(), c.expected.has_value());
    if (!c.expected) continue;
    EXPECT_EQ(request.preview->size, c.expected->size);
    EXPECT_EQ(request.preview->quality, c.expected->quality);
    EXPECT_EQ(request.preview->format, c.expected->format);
    EXPECT_EQ(request.preview->metadata, c.expected->metadata);
  }
}

TEST_F(ExportOneTest, FamiliesCallTheMatchingBridgeOperation) {
  bridgeWrites("f.bin", "x");
  pendingAsset pa = pending("A", "f.bin");
  ASSERT_TRUE(exportOneAtomic(fs, bridge, planOf(0, 0, true), pa, 1, claims).ok());
  // The slot variants pass their slot index through, and the originals flag picks an original
  // export over a resized one.
  ASSERT_TRUE(exportOneWithSlotAtomic(fs, bridge, planOf(512, 70, false), pa, 2, 5, claims).ok());
  ASSERT_TRUE(exportOneWithSlotAtomic(fs, bridge, planOf(0, 0, true), pa, 3, 6, claims).ok());
  auto calls = bridge.exportCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].original);
  EXPECT_EQ(calls[0].slotIndex, -1);
  EXPECT_FALSE(calls[1].original);
  EXPECT_EQ(calls[1].targetSize, 512);
  EXPECT_EQ(calls[1].slotIndex, 5);
  EXPECT_TRUE(calls[2].original);
  EXPECT_EQ(calls[2].index, 3);
  EXPECT_EQ(calls[2].slotIndex, 6);

  // exportOne writes where it is told, with nothing staged.
  ASSERT_TRUE(exportOne(bridge, pa.asset, {dir / "direct", 4}, ExportSpec{}, std::nullopt).ok());
  // The output directory goes to the bridge exactly as given, with no staging directory in
  // between.
  EXPECT_EQ(bridge.exportCalls().back().outputDir, dir / "direct");
}

TEST_F(ExportOneTest, FailedPlacementsReportTheirErrorAndLeaveNoStagingBehind) {
  struct Case {
    const char* name;
    std::function<Result<ExportResult>(const ExportCall&)> bridge;
    std::string want;
  };
  // Always writes x.jpg but reports the given name, so a reported name other than x.jpg exercises
  // the missing-file and invalid-name checks; Size is 99 whatever was written.
  auto writing = [](std::string filename, std::string content) {
    return [=](const ExportCall& call) -> Result<ExportResult> {
      EXPECT_TRUE(fs::writeFile(paths::join({call.outputDir, "x.jpg"}), content, 0644));
      ExportResult r;
      r.Filename = filename;
      r.Size = 99;
      return r;
    };
  };
  // The expected message for the backslash case quotes the name with the backslash escaped, so the
  // reported text doubles it.
  const Case cases[] = {
      {"bridge error", [](const ExportCall&) -> Result<ExportResult> { return Error{"asset not found"}; },
       "asset not found"},
      {"zero-byte file", writing("x.jpg", ""), "exported zero-byte file: x.jpg"},
      {"success without a file", writing("other.jpg", "data"), "exported file missing: other.jpg"},
      {"name climbing out", writing("../x.jpg", "data"), "bridge returned an invalid file name \"../x.jpg\""},
      {"name with a directory", writing("sub/x.jpg", "data"), "bridge returned an invalid file name \"sub/x.jpg\""},
      {"empty name", writing("", "data"), "bridge returned an invalid file name \"\""},
      {"dot", writing(".", "data"), "bridge returned an invalid file name \".\""},
      {"dot dot", writing("..", "data"), "bridge returned an invalid file name \"..\""},
      // A separator elsewhere, never to be written as one name here.
      {"name with a backslash", writing("sub\\x.jpg", "data"),
       "bridge returned an invalid file name \"sub\\\\x.jpg\""},
  };
  for (const Case& c : cases) {
    bridge.onExport = c.bridge;
    // Each case reuses the same claims and staging root, so the emptiness checks below also show
    // that the failed cases before it left nothing behind.
    ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, false), pending("A", "x.HEIC"), 0, claims);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.err->message, c.want) << c.name;
    EXPECT_TRUE(staging().empty()) << c.name;
    EXPECT_TRUE(entries(dir / "Trips").empty()) << c.name;
    EXPECT_FALSE(dir.exists("x.jpg")) << c.name;
  }
}

// A zero-byte file fails the export, first time or not: the bridge's
// result is kept for the record, and a file exported earlier stays as it
// was.
TEST_F(ExportOneTest, ZeroByteExportFailsAndLeavesWhatWasThere) {
  struct Case {
    std::string dir;
    std::optional<std::string> earlier;  // the file an earlier export left
  };
  // First has no earlier file; Again first exports "first" successfully, so the failing export
  // must leave that file untouched.
  const Case cases[] = {{"First", std::nullopt}, {"Again", "first"}};
  for (const Case& c : cases) {
    pendingAsset pa = pending("A", "x.HEIC", c.dir);
    if (c.earlier) {
      bridgeWrites("x.jpg", *c.earlier);
      ASSERT_TRUE(exportOneAtomic(fs, bridge, planOf(0, 0, false), pa, 0, claims).ok()) << c.dir;
    }
    bridgeWrites("x.jpg", "");
    ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, false), pa, 0, claims);
    ASSERT_FALSE(out.ok()) << c.dir;
    EXPECT_EQ(out.err->message, "exported zero-byte file: x.jpg") << c.dir;
    // Although the export fails, the outcome still carries the bridge's Filename and Cloud.
    EXPECT_EQ(out.result.Filename, "x.jpg") << c.dir;
    EXPECT_EQ(out.result.Cloud, "local") << c.dir;
    EXPECT_EQ(dir.read(c.dir + "/x.jpg"), c.earlier.value_or("<missing>")) << c.dir;
    EXPECT_TRUE(staging().empty()) << c.dir;
  }
}

TEST_F(ExportOneTest, ExportingAnAssetAgainReplacesItsOwnFile) {
  pendingAsset pa = pending("A", "x.HEIC");
  bridgeWrites("x.jpg", "first");
  ASSERT_TRUE(exportOneAtomic(fs, bridge, planOf(0, 0, false), pa, 0, claims).ok());
  bridgeWrites("x.jpg", "second");
  // A different index (9 instead of 0) still gives the plain name, because the name's claim
  // already belongs to asset A, and the rename replaces A's own earlier file.
  ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, false), pa, 9, claims);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.result.Filename, "x.jpg");
  EXPECT_EQ(entries(dir / "Trips"), (std::set<std::string>{"x.jpg"}));
  EXPECT_EQ(dir.read("Trips/x.jpg"), "second");
}

TEST_F(ExportOneTest, SkippedResultIsReturnedAsIsAndNothingMoves) {
  bridge.onExport = [](const ExportCall&) -> Result<ExportResult> {
    ExportResult r;
    r.Filename = "x.jpg";
    r.Size = 5;
    r.Skipped = true;
    return r;
  };
  // Three retries are allowed, yet a skipped result ends after one call with no pause, and nothing
  // is placed in the destination.
  ExportOutcome out = exportOneWithRetry(services, planOf(0, 0, false, 3), pending("A", "x.HEIC"), 0, claims);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.result.Skipped);
  EXPECT_EQ(bridge.exportCalls().size(), 1u);
  EXPECT_TRUE(pauses.empty());
  EXPECT_FALSE(dir.exists("Trips/x.jpg"));
}

TEST_F(ExportOneTest, RetriesWithGrowingPauses) {
  struct Case {
    int64_t retry;
    // A zero-byte write counts as a failure that is retried, so failures sets how many attempts
    // write nothing.
    int failures;  // attempts that fail before one succeeds
    size_t calls;
    std::vector<std::chrono::milliseconds> pauses;
    bool ok;
  };
  // retry r allows up to r+1 calls, and the n-th pause is n×10ms. For example, {2, 99} makes 3
  // calls with pauses of 10ms and 20ms and fails, while {2, 1} fails once, pauses 10ms and
  // succeeds on the second call.
  const Case cases[] = {
      {0, 99, 1, {}, false},
      {2, 99, 3, {10ms, 20ms}, false},
      {4, 99, 5, {10ms, 20ms, 30ms, 40ms}, false},
      {2, 1, 2, {10ms}, true},
      {2, 0, 1, {}, true},
  };
  for (const Case& c : cases) {
    // A fresh bridge per case keeps the call count per case; attempt is captured by reference and
    // reset to 0 before the slot run.
    FakeBridge fresh;
    int attempt = 0;
    fresh.onExport = [&](const ExportCall& call) -> Result<ExportResult> {
      // A zero-byte file is a failure that the retry layer repeats.
      std::string content = attempt++ < c.failures ? "" : "data";
      EXPECT_TRUE(fs::writeFile(paths::join({call.outputDir, "x.jpg"}), content, 0644));
      ExportResult r;
      r.Filename = "x.jpg";
      return r;
    };
    RunServices withFresh(fs, fresh, unheard);
    // The new services bundle does not carry the fixture's hook, so it is copied across to keep
    // the pauses recorded.
    withFresh.timings.retryPause = services.timings.retryPause;
    pauses.clear();
    ExportOutcome plain =
        exportOneWithRetry(withFresh, planOf(0, 0, false, c.retry), pending("A", "x.HEIC"), 0, claims);
    EXPECT_EQ(plain.ok(), c.ok) << c.retry << "/" << c.failures;
    EXPECT_EQ(fresh.exportCalls().size(), c.calls) << c.retry << "/" << c.failures;
    EXPECT_EQ(pauses, c.pauses) << c.retry << "/" << c.failures;
    EXPECT_TRUE(staging().empty());

    attempt = 0;
    pauses.clear();
    ExportOutcome slot =
        exportOneWithSlotRetry(withFresh, planOf(0, 0, false, c.retry), pending("A", "x.HEIC"), 3, 2, claims);
    EXPECT_EQ(slot.ok(), c.ok);
    EXPECT_EQ(pauses, c.pauses);
    // The slot run's calls follow the plain run's calls in the same bridge log, at positions
    // c.calls up to 2×c.calls−1, because both runs fail the same way.
    for (size_t i = c.calls; i < 2 * c.calls; ++i) {
      EXPECT_EQ(fresh.exportCalls()[i].slotIndex, 2);
      EXPECT_EQ(fresh.exportCalls()[i].index, 3);
    }
  }
}

TEST_F(ExportOneTest, UnwritableBackupRootStagesBesideTheDestination) {
  // A file where the root should be: the staging root cannot be made there.
  std::string root = dir.write("root-is-a-file", "");
  std::vector<std::string> tempParents;
  // Records the parent directory of every MkdirTemp call, to show where the staging directory was
  // made.
  fs.before(testing::FsCall::MkdirTemp, [&](const std::string& path) { tempParents.push_back(paths::dir(path)); });
  // The bridge writes in two steps, as a copy does; the final name must not
  // appear before the whole file is there.
  bool finalNameSeenEarly = false;
  // Writes the file in two steps and checks between them that nothing has appeared under the final
  // name, since the rename comes only after the bridge returns.
  bridge.onExport = [&](const ExportCall& call) -> Result<ExportResult> {
    std::string staged = paths::join({call.outputDir, "x.jpg"});
    EXPECT_TRUE(fs::writeFile(staged, "da", 0644));
    finalNameSeenEarly = finalNameSeenEarly || dir.exists("dest/x.jpg");
    EXPECT_TRUE(fs::writeFile(staged, "data", 0644));
    finalNameSeenEarly = finalNameSeenEarly || dir.exists("dest/x.jpg");
    ExportResult r;
    r.Filename = "x.jpg";
    r.Size = 4;
    return r;
  };
  ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, false),
                                      {makeAsset("A/L0/001", "x.HEIC"), root, dir / "dest", ""}, 0, claims);
  ASSERT_TRUE(out.ok()) << out.err->message;
  EXPECT_FALSE(finalNameSeenEarly);
  // Exactly one temporary directory was made, and it sits directly in dest.
  EXPECT_EQ(tempParents, std::vector<std::string>{dir / "dest"});
  std::string outputDir = bridge.exportCalls()[0].outputDir;
  EXPECT_EQ(paths::dir(outputDir), dir / "dest");
  // Beside the destination, the staging name adds a ".keepframe-tmp-" prefix to the mangled asset
  // id.
  EXPECT_EQ(paths::base(outputDir).rfind(".keepframe-tmp-A_L0_001-", 0), 0u) << outputDir;
  EXPECT_EQ(dir.read("dest/x.jpg"), "data");
  // Only the placed file remains in dest, so the staging directory beside it was removed.
  EXPECT_EQ(entries(dir / "dest"), (std::set<std::string>{"x.jpg"}));
  // Placing the file records the asset as the owner of its name.
  EXPECT_EQ(claims.ownerOf(dir / "dest/x.jpg"), "A/L0/001");
}

TEST_F(ExportOneTest, InterruptedWriteBesideTheDestinationLeavesNoFinalFile) {
  // The copy breaks off half way (a kill, a full disk): nothing may sit
  // under the final name, or a later run would take it for done.
  std::string root = dir.write("root-is-a-file", "");
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    EXPECT_TRUE(fs::writeFile(paths::join({call.outputDir, "x.jpg"}), "da", 0644));
    return Error{"copy interrupted"};
  };
  ExportOutcome out =
      exportOneAtomic(fs, bridge, planOf(0, 0, true), {makeAsset("A", "x.HEIC"), root, dir / "dest", ""}, 0, claims);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.err->message, "copy interrupted");
  // The partial file and its staging directory are both removed, so dest is left empty.
  EXPECT_TRUE(entries(dir / "dest").empty());
}

TEST_F(ExportOneTest, NoPlaceToStageFailsWithoutCallingTheBridge) {
  struct Case {
    const char* name;
    std::string dest;  // below the scratch directory
    bool tempFails;
    std::string want;
  };
  std::string root = dir.write("root-is-a-file", "");
  const Case cases[] = {
      {"no temporary directory beside the destination", "dest", true,
       "no place to stage the export: mkdir " + root + ": not a directory; mkdirtemp " +
           dir / "dest/.keepframe-tmp-A-*" + ": no space left on device"},
      {"no destination directory", "root-is-a-file/dest", false,
       "no place to stage the export: mkdir " + root + ": not a directory; mkdir " + root + ": not a directory"},
  };
  for (const Case& c : cases) {
    testing::FaultyFileSystem full;
    // failNth with 1 makes only the first MkdirTemp call fail, with ENOSPC.
    if (c.tempFails) full.failNth(testing::FsCall::MkdirTemp, 1, ENOSPC);
    FakeBridge fresh;
    ExportOutcome out =
        exportOneAtomic(full, fresh, planOf(0, 0, true), {makeAsset("A", "x.HEIC"), root, dir / c.dest, ""}, 0, claims);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.err->message, c.want) << c.name;
    // With nowhere to stage, the bridge is never called.
    EXPECT_TRUE(fresh.exportCalls().empty()) << c.name;
    EXPECT_TRUE(entries(dir / "dest").empty()) << c.name;
  }
}

TEST_F(ExportOneTest, SkippedResultBesideTheDestinationClaimsNothing) {
  bridge.onExport = [](const ExportCall&) -> Result<ExportResult> {
    ExportResult r;
    r.Filename = "IMG_0001.JPG";
    r.Size = 5;
    r.Skipped = true;
    return r;
  };
  std::string root = dir.write("root-is-a-file", "");
  // Another asset already owns the name; a skipped result must neither take the name over nor
  // leave anything in dest.
  claims.record(dir / "dest/IMG_0001.JPG", "OTHER");
  ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, true),
                                      {makeAsset("A", "IMG_0001.JPG"), root, dir / "dest", ""}, 0, claims);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.result.Skipped);
  EXPECT_EQ(claims.ownerOf(dir / "dest/IMG_0001.JPG"), "OTHER");
  EXPECT_TRUE(entries(dir / "dest").empty());
}

TEST_F(ExportOneTest, StagingDirectoryFailureExportsNothing) {
  fs.failNth(testing::FsCall::MkdirTemp, 1, ENOSPC);
  bridgeWrites("x.jpg", "data");
  ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, false), pending("A", "x.HEIC"), 0, claims);
  ASSERT_FALSE(out.ok());
  // The message names the staging pattern below the root; Filename stays empty because the bridge
  // was never reached.
  EXPECT_EQ(out.err->message, "mkdirtemp " + dir / ".keepframe-tmp/A-*" + ": no space left on device");
  EXPECT_EQ(out.result.Filename, "");
  EXPECT_TRUE(bridge.exportCalls().empty());
}

TEST_F(ExportOneTest, RenameFailureRemovesStagingAndFreesTheName) {
  // Only the first rename fails, with EXDEV; the check below shows that the claim it made is
  // released.
  fs.failNth(testing::FsCall::Rename, 1, EXDEV);
  bridgeWrites("IMG_0001.JPG", "a");
  ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("A", "IMG_0001.JPG"), 0, claims);
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.err->message.starts_with("rename " + dir / ".keepframe-tmp/A-")) << out.err->message;
  EXPECT_TRUE(out.err->message.ends_with(" " + dir / "Trips/IMG_0001.JPG" + ": invalid cross-device link"))
      << out.err->message;
  EXPECT_EQ(out.result.Filename, "IMG_0001.JPG");
  EXPECT_TRUE(staging().empty());
  EXPECT_EQ(claims.ownerOf(dir / "Trips/IMG_0001.JPG"), "");

  // The name was never taken, so another asset gets the plain name.
  ExportOutcome other =
      exportOneAtomic(testing::realFs(), bridge, planOf(0, 0, true), pending("B", "IMG_0001.JPG"), 1, claims);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.result.Filename, "IMG_0001.JPG");
}

TEST_F(ExportOneTest, DestinationDirectoryFailureIsReported) {
  bridgeWrites("x.jpg", "data");
  // A file named Trips blocks the destination directory; the mkdir error is reported and staging
  // is still cleaned up.
  dir.write("Trips", "a file, not a directory");
  ExportOutcome out = exportOneAtomic(fs, bridge, planOf(0, 0, false), pending("A", "x.HEIC"), 0, claims);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.err->message, "mkdir " + (dir / "Trips") + ": not a directory");
  EXPECT_TRUE(staging().empty());
}

TEST_F(ExportOneTest, SharedOriginalNamesNeverReplaceAnotherAssetsFile) {
  // Two cameras, one file name, one album.
  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    // The file contents read back below show that each sample file holds "data of" followed by the
    // asset id.
    return FakeBridge::writeSampleFile(call, "IMG_0001.JPG");
  };
  ExportOutcome first = exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("A", "IMG_0001.JPG"), 0, claims);
  ExportOutcome second = exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("B", "IMG_0001.JPG"), 5, claims);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.result.Filename, "IMG_0001.JPG");
  // B finds the plain name owned by A and takes the collision name built from its own index, 5.
  EXPECT_EQ(second.result.Filename, "0005_IMG_0001.JPG");
  EXPECT_EQ(dir.read("Trips/IMG_0001.JPG"), "data of A");
  EXPECT_EQ(dir.read("Trips/0005_IMG_0001.JPG"), "data of B");

  // Exported again at other positions, each replaces its own file only.
  ASSERT_EQ(exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("B", "IMG_0001.JPG"), 9, claims).result.Filename,
            "0005_IMG_0001.JPG");
  ASSERT_EQ(exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("A", "IMG_0001.JPG"), 8, claims).result.Filename,
            "IMG_0001.JPG");
  EXPECT_EQ(entries(dir / "Trips"), (std::set<std::string>{"IMG_0001.JPG", "0005_IMG_0001.JPG"}));

  // Another album's directory is another name space.
  EXPECT_EQ(
      exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("B", "IMG_0001.JPG", "Other"), 5, claims).result.Filename,
      "IMG_0001.JPG");
}

TEST_F(ExportOneTest, FilesRecordedInTheManifestAreProtected) {
  manifest::EntryMap recorded;
  // Manifest paths are relative to the root given to recordEntries, which turns them into claims
  // on the full paths.
  recorded["A"] = {"A", "IMG_0001.JPG", "Trips/IMG_0001.JPG", 9, "local", "", 1};
  recorded["C"] = {"C", "0003_IMG_0001.JPG", "Trips/0003_IMG_0001.JPG", 9, "local", "", 1};
  recorded["D"] = {"D", "solo.jpg", "", 9, "local", "", 1};  // path empty: the file name below the root
  claims.recordEntries(dir.path(), recorded);
  dir.write("Trips/IMG_0001.JPG", "A's file");
  dir.write("Trips/0003_IMG_0001.JPG", "C's file");

  bridge.onExport = [](const ExportCall& call) -> Result<ExportResult> {
    return FakeBridge::writeSampleFile(call, "IMG_0001.JPG");
  };
  ExportOutcome b = exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("B", "IMG_0001.JPG"), 4, claims);
  ASSERT_TRUE(b.ok());
  // The plain name belongs to A in the manifest, so B at index 4 gets 0004_IMG_0001.JPG.
  EXPECT_EQ(b.result.Filename, "0004_IMG_0001.JPG");

  // Both the plain and the collision name belong to others: fail, replace nothing.
  ExportOutcome e = exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("E", "IMG_0001.JPG"), 3, claims);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.err->message, "cannot place IMG_0001.JPG: " + (dir / "Trips/IMG_0001.JPG") + " and " +
                                (dir / "Trips/0003_IMG_0001.JPG") + " belong to other assets");
  EXPECT_EQ(dir.read("Trips/IMG_0001.JPG"), "A's file");
  EXPECT_EQ(dir.read("Trips/0003_IMG_0001.JPG"), "C's file");
  EXPECT_TRUE(staging().empty());

  // C exported again finds its own collision name.
  EXPECT_EQ(exportOneAtomic(fs, bridge, planOf(0, 0, true), pending("C", "IMG_0001.JPG"), 12, claims).result.Filename,
            "0003_IMG_0001.JPG");
  EXPECT_EQ(claims.ownerOf(dir / "solo.jpg"), "D");
}

TEST(CollisionName, PrefixesTheIndexWithAtLeastFourDigits) {
  // The index is zero-padded to four digits, and a longer index such as 12345 is kept whole.
  EXPECT_EQ(collisionName("IMG_0001.JPG", 3), "0003_IMG_0001.JPG");
  EXPECT_EQ(collisionName("noext", 12345), "12345_noext");
  EXPECT_EQ(collisionName(".hidden", 0), "0000_.hidden");
  // A 255-byte name with its prefix would pass the name limit.
  EXPECT_EQ(collisionName(std::string(251, 'a') + ".jpg", 5), "0005_" + std::string(237, 'a') + "~4e1752ab.jpg");
}

TEST(DestinationClaims, ParallelClaimsOfOneNameGoToOneAsset) {
  DestinationClaims claims;
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads claim the same name at once, each with its own asset id and index.
    threads.emplace_back([&, i] {
      auto c = claims.claim("out/Trips", "IMG_0001.JPG", "asset" + std::to_string(i), i);
      // A failed claim stores its error message, which then fails the comparison below as a
      // mismatch.
      got[static_cast<size_t>(i)] = c ? c->path : c.error().message;
    });
  }
  for (auto& t : threads) t.join();
  int plain = 0;
  for (int i = 0; i < 8; ++i) {
    if (got[static_cast<size_t>(i)] == "out/Trips/IMG_0001.JPG") {
      ++plain;
    } else {
      EXPECT_EQ(got[static_cast<size_t>(i)], "out/Trips/" + collisionName("IMG_0001.JPG", i));
    }
  }
  // Exactly one thread gets the plain path; every other thread gets the collision name built from
  // its own index.
  EXPECT_EQ(plain, 1);
}

}  // namespace
}  // namespace keepframe
