/*
 * Tests the preview export entry points against a fake photo library that writes into a scratch
 * directory. Each fixture test starts from one local asset and an "out" path, runs an export, then
 * checks the returned JSON document, the file written (name, bytes, modification time) and the
 * image requests the fake recorded. Failures must leave no file behind and must clear any progress
 * slot they were given. Timeouts, cancellation and late answers are driven through held
 * deliveries, paced progress and a fault-injecting file system passed to
 * native::exportPreviewJson.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "native/bounded_wait.h"
#include "native/bridge_state.h"
#include "native/export_support.h"
#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::testing {
namespace {

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  // Directory order is unspecified, so the names are sorted to make comparisons with an expected
  // list stable.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class PreviewExportTest : public ::testing::Test {
 protected:
  // Progress slots are process-wide, so they are reset after every test; otherwise a slot left
  // active by a failing test would show up in the next one.
  void TearDown() override { photos_reset_progress_slots(); }

  // The default index 7 gives names the "0007_" prefix used throughout; slot -1 asks for no
  // progress slot.
  std::string exportPreview(const char* id, int targetSize = 512, int quality = 85, int index = 7, int slot = -1) {
    return takeDocument(photos_export_preview_json(id, out.c_str(), targetSize, quality, index, slot));
  }

  ScopedFakeLibrary fake;
  ScratchDir scratch;
  // Members initialise in declaration order, so scratch must come before out, which is built from
  // it, and fake before asset, which is added to it.
  std::string out = scratch / "out";
  FakeAsset& asset = fake->addAsset(nullptr, "ABC/L0/001");
};

TEST_F(PreviewExportTest, WritesTheRenderedJpegUnderIndexAndSanitisedIdentifier) {
  // The fake encodes as "format:factor:pixels", so quality 85 becomes factor 0.85, and the 16
  // bytes of "jpeg:0.85:pixels" are the reported size.
  EXPECT_DOCUMENT(exportPreview("ABC/L0/001"), R"({"filename":"0007_ABC_L0_001.jpg","size":16,"cloud":"local"})");
  EXPECT_EQ(scratch.read("out/0007_ABC_L0_001.jpg"), "jpeg:0.85:pixels");
  // Exactly one image request is made, and these are the options it carries when nothing else is
  // chosen.
  ASSERT_EQ(fake->imageRequests().size(), 1u);
  const ImageRequestRecord request = fake->imageRequests()[0];
  EXPECT_EQ(request.targetSize.width, 512);
  EXPECT_EQ(request.targetSize.height, 512);
  EXPECT_EQ(request.contentMode, platform::ContentMode::AspectFit);
  EXPECT_EQ(request.deliveryMode, platform::DeliveryMode::HighQualityFormat);
  EXPECT_EQ(request.resizeMode, platform::ResizeMode::Exact);
  EXPECT_TRUE(request.networkAccessAllowed);
  EXPECT_TRUE(request.synchronous);
  EXPECT_TRUE(request.hasProgressHandler);
  EXPECT_EQ(request.embeddedMetadata, platform::EmbeddedMetadata::All);
}

// What the preview is asked to carry follows the argument; anything but 1
// and 2 carries nothing. A preview that carries the photo's metadata is
// dated as the photo; one that carries none keeps the time it was written.
TEST_F(PreviewExportTest, MetadataArgumentChoosesWhatThePreviewCarriesAndItsDate) {
  // 2019-03-04T05:06:07.25Z
  asset.asset.creationDate = platform::Date(std::chrono::milliseconds(1551675967250));
  // Each case pairs a metadata argument with the option the request should carry and whether the
  // file takes the photo's date.
  const struct {
    int argument;
    platform::EmbeddedMetadata asked;
    bool datedAsThePhoto;
  } cases[] = {
      {1, platform::EmbeddedMetadata::All, true},
      {2, platform::EmbeddedMetadata::WithoutLocation, true},
      {0, platform::EmbeddedMetadata::None, false},
      {7, platform::EmbeddedMetadata::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::string name = "out/0007_ABC_L0_001.jpg";
    // An earlier case's file would be non-empty and therefore skipped, so it is removed first to
    // force a fresh write.
    std::filesystem::remove(scratch / name);
    const std::string doc =
        takeDocument(photos_export_preview_as_json("ABC/L0/001", out.c_str(), 512, 85, "jpeg", c.argument, 7, -1));
    EXPECT_DOCUMENT(doc, R"({"filename":"0007_ABC_L0_001.jpg","size":16,"cloud":"local"})");
    EXPECT_EQ(fake->imageRequests().back().embeddedMetadata, c.asked);
    // The creation date of 1551675967250 ms splits into 1551675967 s and 250 ms, which appears as
    // 250000000 ns.
    struct stat st {};
    ASSERT_EQ(::stat((scratch / name).c_str(), &st), 0);
    if (c.datedAsThePhoto) {
      EXPECT_EQ(st.st_mtim.tv_sec, 1551675967);
      EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
    } else {
      // Anything more than a year past the photo's date can only be the time the file was written.
      EXPECT_GT(st.st_mtim.tv_sec, 1551675967 + 86400 * 365);
    }
  }
}

// A format is the library's to encode and names the file's extension; one
// the library cannot encode fails the render, an unknown one fails at once.
TEST_F(PreviewExportTest, TheFormatAskedForEncodesAndNames) {
  auto exportAs = [&](const char* format) {
    return takeDocument(photos_export_preview_as_json("ABC/L0/001", out.c_str(), 512, 85, format, 1, 7, -1));
  };
  EXPECT_DOCUMENT(exportAs("jpeg"), R"({"filename":"0007_ABC_L0_001.jpg","size":16,"cloud":"local"})");
  EXPECT_EQ(scratch.read("out/0007_ABC_L0_001.jpg"), "jpeg:0.85:pixels");
  // The fake library encodes JPEG only, as the interface's default does.
  EXPECT_DOCUMENT(exportAs("png"), R"({"error":"failed to render image","cloud":"local"})");
  // PNG still made an image request (the count becomes 2), but no file is written; GIF is rejected
  // before any request, so the count stays at 2.
  EXPECT_FALSE(scratch.exists("out/0007_ABC_L0_001.png"));
  EXPECT_EQ(fake->imageRequests().size(), 2u);
  EXPECT_DOCUMENT(exportAs("gif"), R"({"error":"unsupported preview format: gif"})");
  EXPECT_EQ(fake->imageRequests().size(), 2u);
}

TEST_F(PreviewExportTest, NamesCarryTheIndexWithAtLeastFourDigits) {
  fake->addAsset(nullptr, "a\\b");
  // 260 characters is longer than a file name may be, which forces the shortening case.
  const std::string longID(260, 'x');
  fake->addAsset(nullptr, longID);
  // An index of 12345 already has more than four digits and is kept whole; a backslash in the
  // identifier becomes "_" just as "/" does.
  const std::tuple<std::string, int, std::string> cases[] = {
      {"ABC/L0/001", 0, "0000_ABC_L0_001.jpg"},
      {"ABC/L0/001", 12345, "12345_ABC_L0_001.jpg"},
      {"a\\b", 3, "0003_a_b.jpg"},
      // Past the name limit: shortened, the extension kept.
      {longID, 3, "0003_" + std::string(237, 'x') + "~5c49a199.jpg"},
  };
  for (const auto& [id, index, name] : cases) {
    EXPECT_EQ(jsonPath(exportPreview(id.c_str(), 512, 85, index), "filename"), "\"" + name + "\"");
    EXPECT_TRUE(scratch.exists("out/" + name)) << name;
  }
}

TEST_F(PreviewExportTest, OutOfRangeSizeAndQualityTakeTheirDefaults) {
  // Cases are (size, quality, expected side, expected factor): a size of 0 or below gives 1024,
  // and a quality outside 1..100 gives 0.85, while 1 and 100 give exactly 0.01 and 1.0.
  const std::tuple<int, int, double, double> cases[] = {
      {0, 0, 1024, 0.85}, {-5, 101, 1024, 0.85}, {1, -1, 1, 0.85}, {2048, 100, 2048, 1.0}, {300, 1, 300, 0.01},
  };
  for (const auto& [size, quality, expectedSide, expectedFactor] : cases) {
    (void)exportPreview("ABC/L0/001", size, quality);
    EXPECT_EQ(fake->imageRequests().back().targetSize.width, expectedSide) << size;
    EXPECT_EQ(fake->jpegFactors().back(), expectedFactor) << quality;
  }
}

// These errors are found before the asset is looked at, so the document has no "cloud" key, no
// image is requested, and the slot activated beforehand is still cleared.
TEST_F(PreviewExportTest, ArgumentErrorsComeWithoutCloudAndResetTheSlot) {
  const std::string invalidUtf8 = "\xc3\x28";
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {nullptr, "x", "asset_id and output_dir required"},
      {"ABC/L0/001", nullptr, "asset_id and output_dir required"},
      {invalidUtf8.c_str(), "x", "invalid UTF-8 in arguments"},
      {"ABC/L0/001", invalidUtf8.c_str(), "invalid UTF-8 in arguments"},
  };
  for (const auto& [id, dir, message] : cases) {
    native::activate_slot(5);
    const std::string doc = takeDocument(photos_export_preview_json(id, dir, 512, 85, 1, 5));
    // The whole document is compared rather than canonicalised, so the key order and the absence
    // of other keys are checked as well.
    EXPECT_EQ(doc, std::string(R"({"error":")") + message + "\"}");
    EXPECT_TRUE(slotIsClear(5)) << message;
  }
  EXPECT_TRUE(fake->imageRequests().empty());
}

TEST_F(PreviewExportTest, UnknownAssetFailsAfterTheDirectoryWasMade) {
  // The directory is created before the asset lookup, so it remains after the lookup fails; this
  // error also has no "cloud" key.
  EXPECT_EQ(exportPreview("NOPE"), R"({"error":"asset not found"})");
  EXPECT_TRUE(scratch.exists("out"));
}

TEST_F(PreviewExportTest, DirectoryThatCannotBeMadeIsLogged) {
  // A regular file at "blocker" makes "blocker/out" impossible to create.
  scratch.write("blocker", "a file where the directory should go");
  const std::string dir = scratch / "blocker/out";
  EXPECT_EQ(takeDocument(photos_export_preview_json("ABC/L0/001", dir.c_str(), 512, 85, 1, -1)),
            R"({"error":"failed to create output directory"})");
  ASSERT_EQ(fake->logLines().size(), 1u);
  // rfind with position 0 is a prefix test: the single log line must start with the given text.
  EXPECT_EQ(fake->logLines()[0].rfind("ensure_directory failed: ", 0), 0u) << fake->logLines()[0];
}

TEST_F(PreviewExportTest, ExistingNonEmptyFileIsSkippedUntouchedAndAnEmptyOneReplaced) {
  // An existing non-empty file counts as done: it is reported with its own size of 7 and
  // "skipped", and its contents are left as they were.
  scratch.write("out/0007_ABC_L0_001.jpg", "earlier");
  EXPECT_DOCUMENT(exportPreview("ABC/L0/001"),
                  R"({"filename":"0007_ABC_L0_001.jpg","size":7,"cloud":"local","skipped":true})");
  EXPECT_EQ(scratch.read("out/0007_ABC_L0_001.jpg"), "earlier");

  // An empty file does not count as done, so it is rendered again and replaced.
  scratch.write("out/0007_ABC_L0_001.jpg", "");
  EXPECT_DOCUMENT(exportPreview("ABC/L0/001"), R"({"filename":"0007_ABC_L0_001.jpg","size":16,"cloud":"local"})");
  EXPECT_EQ(scratch.read("out/0007_ABC_L0_001.jpg"), "jpeg:0.85:pixels");
}

// A preview that cannot be flushed to disk is not reported as written: the
// manifest would otherwise record a file a crash can still take away.
TEST_F(PreviewExportTest, APreviewThatCannotBeFlushedIsAFailureAndLeavesNoFile) {
  testing::FaultyFileSystem failing;
  // The first sync fails with EIO; passing the file system to native::exportPreviewJson is what
  // lets the fault be injected.
  failing.failNth(testing::FsCall::Sync, 1, EIO);
  const std::string doc = takeDocument(native::exportPreviewJson(failing, "ABC/L0/001", out.c_str(), 512, 85, 7, -1));
  // jsonPath returns the value JSON-encoded, hence the leading quote in the prefix being checked.
  EXPECT_EQ(jsonPath(doc, "error").rfind("\"write failed: sync ", 0), 0u) << doc;
  EXPECT_FALSE(scratch.exists("out/0007_ABC_L0_001.jpg"));
  // An empty directory shows that neither the final file nor any temporary file survives.
  EXPECT_EQ(namesIn(out), std::vector<std::string>{});
}

// A sound has no picture: its own file is its preview, under the preview's
// name with the sound's extension and dated as recorded, and no image is
// asked for.
TEST_F(PreviewExportTest, ASoundIsCopiedAsItsOwnPreview) {
  struct Case {
    const char* id;
    std::optional<std::string> type;
    const char* originalName;
    const char* bytes;
    const char* document;
    const char* file;
  } cases[] = {
      {"SND/L0/001", "com.apple.m4a-audio", "Memo.M4A", "m4a sound",
       R"({"filename":"0007_SND_L0_001.m4a","size":9,"cloud":"local"})", "out/0007_SND_L0_001.m4a"},
      // A type with no known extension keeps the file's own.
      {"SND/L0/002", "com.example.unknown", "Take 2.WAV", "wave sound!",
       R"({"filename":"0007_SND_L0_002.WAV","size":11,"cloud":"local"})", "out/0007_SND_L0_002.WAV"},
  };
  // The M4A case gets "m4a" from this map even though its file is "Memo.M4A"; the type's extension
  // is preferred over the file's own.
  fake->extensions["com.apple.m4a-audio"] = "m4a";
  for (const Case& c : cases) {
    FakeAsset& sound = fake->addAsset(nullptr, c.id);
    sound.asset.mediaType = 3;
    platform::PhotoResource resource;
    resource.type = 3;
    resource.originalFilename = c.originalName;
    resource.uniformTypeIdentifier = c.type;
    sound.resources = platform::Probe<std::vector<platform::PhotoResource>>::answered({resource});
    sound.write.bytes = c.bytes;
    sound.asset.creationDate = platform::Date(std::chrono::seconds(1600000000));
    // The sizes 9 and 11 are the byte lengths of "m4a sound" and "wave sound!".
    EXPECT_DOCUMENT(exportPreview(c.id), c.document);
    EXPECT_EQ(scratch.read(c.file), c.bytes);
    struct stat st {};
    ASSERT_EQ(::stat((scratch / c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);  // dated as recorded
  }
  // Neither copy asked for an image.
  EXPECT_EQ(fake->imageRequests().size(), 0u);
  // Done before: skipped, untouched.
  EXPECT_DOCUMENT(exportPreview("SND/L0/001"),
                  R"({"filename":"0007_SND_L0_001.m4a","size":9,"cloud":"local","skipped":true})");
  EXPECT_EQ(scratch.read("out/0007_SND_L0_001.m4a"), "m4a sound");
}

// A copy that fails leaves neither a file under the preview's name nor its
// temporary one.
TEST_F(PreviewExportTest, ASoundThatCannotBeCopiedFailsAndLeavesNothing) {
  asset.asset.mediaType = 3;
  platform::PhotoResource resource;
  resource.type = 3;
  resource.originalFilename = "Memo.mp3";
  asset.resources = platform::Probe<std::vector<platform::PhotoResource>>::answered({resource});
  // Even though partial bytes are set on the fake's failing write, the output directory must end
  // up empty.
  asset.write.error = platform::PlatformError{"keepframe", 5, "input/output error"};
  asset.write.partial = "half";
  EXPECT_DOCUMENT(exportPreview("ABC/L0/001"), R"({"error":"write failed: input/output error","cloud":"local"})");
  EXPECT_EQ(namesIn(out), std::vector<std::string>{});
}

TEST_F(PreviewExportTest, ADirectoryInTheWayIsAFailureNotADoneExport) {
  // A directory at the preview's path, with something inside it, must not be taken for a finished
  // export.
  ASSERT_TRUE(fs::mkdirAll(scratch / "out/0007_ABC_L0_001.jpg/inner", 0755));
  const std::string doc = exportPreview("ABC/L0/001");
  // "<absent>" is how jsonPath reports a missing key.
  EXPECT_EQ(jsonPath(doc, "skipped"), "<absent>") << doc;
  EXPECT_EQ(jsonPath(doc, "error").rfind("\"write failed: ", 0), 0u) << doc;
}

TEST_F(PreviewExportTest, RenderFailuresCarryTheCloudStatusAndThePlatformsReason) {
  // Once the asset is known to be in the cloud, every render failure reports "cloud":"cloud".
  asset.asset.isInCloud = platform::Probe<bool>::answered(true);
  struct Case {
    std::optional<std::string> pixels;
    bool encodable;
    std::optional<platform::PlatformError> error;
    std::string document;
  };
  // The platform's message is appended after a colon only when it is non-empty; with pixels and an
  // error together, the error still fails the render; pixels that cannot be encoded fail with the
  // bare text.
  const Case cases[] = {
      {"pixels", true, platform::PlatformError{"PHPhotosErrorDomain", 3164, "network unavailable"},
       R"({"error":"failed to render image: network unavailable","cloud":"cloud"})"},
      {std::nullopt, true, platform::PlatformError{"keepframe", -1, "unsupported format (.x3f)"},
       R"doc({"error":"failed to render image: unsupported format (.x3f)","cloud":"cloud"})doc"},
      {std::nullopt, true, platform::PlatformError{"keepframe", -1, ""},
       R"({"error":"failed to render image","cloud":"cloud"})"},
      {std::nullopt, true, std::nullopt, R"({"error":"failed to render image","cloud":"cloud"})"},
      {"pixels", false, std::nullopt, R"({"error":"failed to render image","cloud":"cloud"})"},
  };
  for (const Case& c : cases) {
    asset.render.pixels = c.pixels;
    asset.render.encodable = c.encodable;
    asset.render.error = c.error;
    EXPECT_DOCUMENT(exportPreview("ABC/L0/001"), c.document);
  }
  EXPECT_FALSE(scratch.exists("out/0007_ABC_L0_001.jpg"));
}

TEST_F(PreviewExportTest, WriteFailureIsReportedWithTheReason) {
  testing::FaultyFileSystem full;
  // The first open for writing fails with ENOSPC; the cloud status was already known, so it is
  // still reported.
  full.failNth(testing::FsCall::OpenWrite, 1, ENOSPC);
  const std::string doc = takeDocument(native::exportPreviewJson(full, "ABC/L0/001", out.c_str(), 512, 85, 7, -1));
  EXPECT_EQ(jsonPath(doc, "cloud"), R"("local")");
  const std::string error = jsonPath(doc, "error");
  EXPECT_EQ(error.rfind("\"write failed: open ", 0), 0u) << error;
  EXPECT_NE(error.find("no space left on device"), std::string::npos) << error;
  EXPECT_FALSE(scratch.exists("out/0007_ABC_L0_001.jpg"));
}

TEST_F(PreviewExportTest, SlotIsActiveWithProgressDuringTheExportAndClearAfter) {
  // The fake reports these two progress values; the handler reads slot 4 at each one, while the
  // export is still running.
  asset.render.progress = {0.25, 0.5};
  std::vector<export_progress_t> seen;
  fake->onProgress = [&](double) { seen.push_back(readSlot(4)); };
  (void)exportPreview("ABC/L0/001", 512, 85, 1, 4);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].active, 1);
  EXPECT_EQ(seen[0].progress, 0.25);
  EXPECT_EQ(seen[1].progress, 0.5);
  // The slot is clear once the export has returned.
  EXPECT_TRUE(slotIsClear(4));
}

TEST_F(PreviewExportTest, NoSlotMeansNoSlotChangesAtAnyPoint) {
  asset.render.progress = {0.25, 0.5};
  bool clearThroughout = true;
  fake->onProgress = [&](double) { clearThroughout = clearThroughout && allSlotsClear(); };
  // Slot 16 is treated like -1 here: no slot is written, neither during progress nor afterwards.
  for (int slot : {-1, 16}) {
    EXPECT_EQ(jsonPath(exportPreview("ABC/L0/001", 512, 85, 1, slot), "filename"), R"("0001_ABC_L0_001.jpg")");
  }
  EXPECT_TRUE(clearThroughout);
  EXPECT_TRUE(allSlotsClear());
}

TEST_F(PreviewExportTest, TimedOutRenderFailsAndItsLateReportsTouchNothing) {
  // The render's answer is held back until releaseHeld, so the wait runs out first.
  native::waitTimeouts.previewImage = kHeldAnswerWait;
  asset.render.progress = {0.5};
  asset.render.delivery = Delivery::held();
  EXPECT_DOCUMENT(exportPreview("ABC/L0/001", 512, 85, 1, 2),
                  R"({"error":"timeout waiting for image","cloud":"local"})");
  EXPECT_TRUE(slotIsClear(2));
  // The late handler reports progress and encodes into the abandoned box.
  fake->releaseHeld();
  fake->waitForHandlers();
  ASSERT_EQ(fake->jpegFactors().size(), 1u) << "the late render ran";
  EXPECT_TRUE(slotIsClear(2));
  EXPECT_FALSE(scratch.exists("out/0001_ABC_L0_001.jpg"));
}

TEST_F(PreviewExportTest, OnlyARenderThatStopsMovingTimesOutAndIsCancelled) {
  // Progress arrives every kPacedStep, and the wait gives up after kPacedSilence without progress;
  // each case's table entry says whether it should time out.
  native::waitTimeouts.previewImage = kPacedSilence;
  for (const PacedRequest& c : pacedRequests()) {
    asset.render.progress = c.progress;
    asset.render.progressPause = kPacedStep;
    asset.render.delivery = c.delivery;
    asset.render.stopsWhenCancelled = true;
    // Each case uses its own directory so that a file from an earlier case cannot cause a skip.
    const std::string dir = scratch / c.name;
    EXPECT_DOCUMENT(takeDocument(photos_export_preview_json("ABC/L0/001", dir.c_str(), 512, 85, 1, 3)),
                    c.timesOut ? R"({"error":"timeout waiting for image","cloud":"local"})"
                               : R"({"filename":"0001_ABC_L0_001.jpg","size":16,"cloud":"local"})")
        << c.name;
    // Late handlers are allowed to finish before the request's cancellation and the file are
    // inspected.
    fake->waitForHandlers();
    const ImageRequestRecord request = fake->imageRequests().back();
    ASSERT_TRUE(request.cancellation) << c.name;
    // The request is cancelled exactly in the cases that timed out.
    EXPECT_EQ(request.cancellation->isCancelled(), c.timesOut) << c.name;
    EXPECT_EQ(scratch.exists(std::string(c.name) + "/0001_ABC_L0_001.jpg"), !c.timesOut) << c.name;
    EXPECT_TRUE(slotIsClear(3)) << c.name;
  }
}

TEST(PreviewExportCancelTest, CancelledRunFailsWithTheTimeOutEvenWhenTheImageCame) {
  // The cancel request is never undone here, so it runs in a child process; an empty return means
  // success, and anything else is reported as the failure.
  expectInChildProcess([]() -> std::string {
    ScopedFakeLibrary fake;
    ScratchDir scratch;
    fake->addAsset(nullptr, "A");
    // The cancel is requested before the export, so even though the fake's asset answers normally,
    // the result is the time-out.
    photos_request_cancel();
    const std::string doc = takeDocument(photos_export_preview_json("A", (scratch / "out").c_str(), 512, 85, 1, 0));
    if (canonicalJson(doc) != canonicalJson(R"({"error":"timeout waiting for image","cloud":"local"})")) return doc;
    if (!slotIsClear(0)) return "slot left set";
    return "";
  });
}

}  // namespace
}  // namespace keepframe::testing
