/*
 * Tests photos_export_original_json. It copies an asset's resources into an output directory and
 * answers with JSON naming the files written, their sizes and the asset's cloud status. The first
 * resource is the original; when its resource write fails, image data is requested and written in
 * its place, and further resources follow under their own names. Unsafe or taken names change the
 * target file, and waits end on time-out, silence or cancellation. A progress slot is active only
 * while the export runs, and a fault-injecting file system lets one test fail a rename.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/fs.h"
#include "native/bounded_wait.h"
#include "native/export_support.h"
#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::testing {
namespace {

using platform::PhotoResource;
using platform::PlatformError;
using platform::Probe;
using ResourcesProbe = Probe<std::vector<PhotoResource>>;

// Builds a type 1 resource carrying just a name, which is all the export needs to choose a file
// name.
PhotoResource named(std::optional<std::string> name) {
  PhotoResource r;
  r.type = 1;
  r.originalFilename = std::move(name);
  return r;
}

class OriginalExportTest : public ::testing::Test {
 protected:
  // One resource: the original's own write, its fallback and its time-outs.
  // Further resources have tests of their own.
  OriginalExportTest() { asset.resources = ResourcesProbe::answered({named("IMG_1.HEIC")}); }

  void TearDown() override { photos_reset_progress_slots(); }

  // A slot of -1 is out of range, so exports through this helper report progress to no slot.
  std::string exportOriginal(const char* id = "ABC/L0/001", int index = 3, int slot = -1) {
    return takeDocument(photos_export_original_json(id, out.c_str(), index, slot));
  }

  // Makes the resource write fail so the fallback runs.
  void failResourceWrite() { asset.write.error = PlatformError{"PHPhotosErrorDomain", 1, "disk full"}; }

  ScopedFakeLibrary fake;
  ScratchDir scratch;
  std::string out = scratch / "out";
  FakeAsset& asset = fake->addAsset(nullptr, "ABC/L0/001");
};

TEST_F(OriginalExportTest, CopiesTheFirstResourceUnderItsOwnName) {
  // Size 14 is the length of original bytes, the text the fake writes for each resource.
  EXPECT_DOCUMENT(exportOriginal(), R"({"filename":"IMG_1.HEIC","size":14,"cloud":"local"})");
  EXPECT_EQ(scratch.read("out/IMG_1.HEIC"), "original bytes");
  ASSERT_EQ(fake->resourceWrites().size(), 1u);
  // The write may fetch from the network and carries a progress handler.
  EXPECT_TRUE(fake->resourceWrites()[0].networkAccessAllowed);
  EXPECT_TRUE(static_cast<bool>(fake->resourceWrites()[0].progressHandler));
}

TEST_F(OriginalExportTest, CopiesEveryFurtherResourceBesideTheOriginal) {
  // A Live Photo with its edit file and a sidecar of another program; a
  // resource without a usable name is written under the identifier and its
  // position, one sharing a name behind the index.
  asset.resources = ResourcesProbe::answered(
      {named("IMG_1.HEIC"), named("IMG_1.MOV"), named("IMG_1.AAE"), named("../x.xmp"), named("IMG_1.MOV")});
  scratch.write("out/IMG_1.AAE", "stale");  // replaced, not a reason to skip
  // The unusable name ../x.xmp at position 3 becomes ABC_L0_001-3, and the repeated IMG_1.MOV
  // moves behind the export index 3, padded to 0003_.
  EXPECT_DOCUMENT(exportOriginal(), R"({"filename":"IMG_1.HEIC","size":14,"cloud":"local","extra_files":[)"
                                    R"({"filename":"IMG_1.MOV","size":14},{"filename":"IMG_1.AAE","size":14},)"
                                    R"({"filename":"ABC_L0_001-3","size":14},{"filename":"0003_IMG_1.MOV","size":14}]})");
  for (const char* name : {"IMG_1.HEIC", "IMG_1.MOV", "IMG_1.AAE", "ABC_L0_001-3", "0003_IMG_1.MOV"}) {
    EXPECT_EQ(scratch.read(std::string("out/") + name), "original bytes") << name;
  }
  // One write per resource, five in all.
  EXPECT_EQ(fake->resourceWrites().size(), 5u);
}

TEST_F(OriginalExportTest, AFurtherResourceThatFailsFailsTheExportAndRemovesWhatItWrote) {
  asset.resources = ResourcesProbe::answered({named("IMG_1.HEIC"), named("IMG_1.MOV"), named("IMG_1.AAE")});
  // Only the third resource's write fails, after leaving the partial text half behind.
  asset.write.error = PlatformError{"PHPhotosErrorDomain", 1, "disk full"};
  asset.write.errorOnlyFor = "IMG_1.AAE";
  asset.write.partial = "half";
  // The error names the failing resource, and every file of the export is removed.
  EXPECT_DOCUMENT(exportOriginal(), R"({"error":"write failed: IMG_1.AAE: disk full","cloud":"local"})");
  // A lone original left behind would be taken for the whole asset.
  for (const char* name : {"IMG_1.HEIC", "IMG_1.MOV", "IMG_1.AAE"}) {
    EXPECT_FALSE(scratch.exists(std::string("out/") + name)) << name;
  }
  // No fallback stands in for a resource other than the original.
  EXPECT_TRUE(fake->imageDataRequests().empty());
}

TEST_F(OriginalExportTest, FurtherResourcesFollowTheFallbackOfTheOriginal) {
  asset.resources = ResourcesProbe::answered({named("IMG_1.HEIC"), named("IMG_1.MOV")});
  asset.write.error = PlatformError{"PHPhotosErrorDomain", 1, "disk full"};
  asset.write.errorOnlyFor = "IMG_1.HEIC";
  // The fallback file takes the original's base name with the extension of its type: public.jpeg
  // gives IMG_1.jpeg, ten bytes long.
  asset.imageData.data = "image data";
  asset.imageData.dataUTI = "public.jpeg";
  EXPECT_DOCUMENT(exportOriginal(), R"({"filename":"IMG_1.jpeg","size":10,"cloud":"local","extra_files":[)"
                                    R"({"filename":"IMG_1.MOV","size":14}]})");
  // The further resource is still written by its own resource request after the fallback.
  EXPECT_EQ(scratch.read("out/IMG_1.MOV"), "original bytes");
}

TEST_F(OriginalExportTest, ArgumentAndLookupErrorsComeWithoutCloud) {
  const std::string invalidUtf8 = "\xe2\x82";
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {nullptr, out.c_str(), "asset_id and output_dir required"},
      {"ABC/L0/001", nullptr, "asset_id and output_dir required"},
      {invalidUtf8.c_str(), out.c_str(), "invalid UTF-8 in arguments"},
      {"NOPE", out.c_str(), "asset not found"},
  };
  for (const auto& [id, dir, message] : cases) {
    // These errors carry no cloud key, and slot 6 stays clear.
    EXPECT_EQ(takeDocument(photos_export_original_json(id, dir, 1, 6)), std::string(R"({"error":")") + message + "\"}");
    EXPECT_TRUE(slotIsClear(6));
  }
}

TEST_F(OriginalExportTest, NamesThatAreNotOnePlainComponentGiveWayToTheIdentifier) {
  // A missing or empty name, and names that would climb out of or reach
  // below the output directory, all land on the sanitised identifier.
  const std::optional<std::string> names[] = {std::nullopt, "", "../escape.jpg", "a/b.jpg", "a\\b.jpg", ".", ".."};
  for (const auto& name : names) {
    // A fresh directory for each name, so the ABC_L0_001 left by the previous case does not make
    // this one a skip.
    ScratchDir dir;
    asset.resources = ResourcesProbe::answered({named(name)});
    const std::string target = dir / "out";
    const std::string doc = takeDocument(photos_export_original_json("ABC/L0/001", target.c_str(), 3, -1));
    EXPECT_DOCUMENT(doc, R"({"filename":"ABC_L0_001","size":14,"cloud":"local"})") << name.value_or("<none>");
    EXPECT_EQ(dir.read("out/ABC_L0_001"), "original bytes");
    // Nothing lands beside the output directory or below it.
    EXPECT_FALSE(dir.exists("escape.jpg"));
    EXPECT_FALSE(dir.exists("out/a"));
  }
}

TEST_F(OriginalExportTest, NonEmptyFileUnderThePlainNameIsSkipped) {
  scratch.write("out/IMG_1.HEIC", "whatever was there");
  // A non-empty file already there counts as done: its 18 bytes are reported and no write is made.
  EXPECT_DOCUMENT(exportOriginal(), R"({"filename":"IMG_1.HEIC","size":18,"cloud":"local","skipped":true})");
  EXPECT_EQ(scratch.read("out/IMG_1.HEIC"), "whatever was there");
  EXPECT_TRUE(fake->resourceWrites().empty());
}

TEST_F(OriginalExportTest, EmptyFileUnderThePlainNameSendsTheCopyToTheIndexedName) {
  scratch.write("out/IMG_1.HEIC", "");
  scratch.write("out/0003_IMG_1.HEIC", "stale");  // replaced, not a reason to skip
  // An empty file does not count as done, so the copy goes to the index-prefixed name,
  // 0003_IMG_1.HEIC for index 3, and the empty file stays.
  EXPECT_DOCUMENT(exportOriginal(), R"({"filename":"0003_IMG_1.HEIC","size":14,"cloud":"local"})");
  EXPECT_EQ(scratch.read("out/0003_IMG_1.HEIC"), "original bytes");
  EXPECT_EQ(scratch.read("out/IMG_1.HEIC"), "");

  asset.resources = ResourcesProbe::answered({named("NOTES")});
  scratch.write("out/NOTES", "");
  // Index 12 pads to 0012, and a name without an extension gets the same prefix.
  EXPECT_EQ(jsonPath(exportOriginal("ABC/L0/001", 12), "filename"), R"("0012_NOTES")");
}

TEST_F(OriginalExportTest, NoResourcesIsAnErrorWithCloud) {
  // An answered cloud identifier makes the asset cloud, and the status is reported even with this
  // error.
  asset.asset.cloudIdentifier = Probe<std::string>::answered("C");
  asset.resources = ResourcesProbe::answered({});
  EXPECT_DOCUMENT(exportOriginal(), R"({"error":"no resources","cloud":"cloud"})");
  asset.resources = ResourcesProbe::failed("gone");
  // An empty list and a failed one give the same error, and only the failure is logged.
  EXPECT_DOCUMENT(exportOriginal(), R"({"error":"no resources","cloud":"cloud"})");
  EXPECT_EQ(fake->logLines(),
            std::vector<std::string>{"keepframe: exception getting resources for asset ABC/L0/001: gone"});
}

TEST_F(OriginalExportTest, ProgressOfTheWriteReachesTheSlot) {
  asset.write.progress = {0.1, 0.9};
  std::vector<double> seen;
  // Runs on each progress report and reads slot 9 while the write is under way; -1 would mark an
  // inactive slot.
  fake->onProgress = [&](double) {
    const export_progress_t slot = readSlot(9);
    seen.push_back(slot.active == 1 ? slot.progress : -1);
  };
  (void)exportOriginal("ABC/L0/001", 1, 9);
  EXPECT_EQ(seen, (std::vector<double>{0.1, 0.9}));
  // The slot is cleared once the export returns.
  EXPECT_TRUE(slotIsClear(9));
}

TEST_F(OriginalExportTest, TimedOutWriteFailsAndItsLateHandlerIsHarmless) {
  // Uses the short wait so that the held write misses it.
  native::waitTimeouts.resourceWrite = kHeldAnswerWait;
  asset.write.progress = {0.5};
  bool reported = false;
  fake->onProgress = [&](double) { reported = true; };
  asset.write.delivery = Delivery::held();
  // A timed-out write gets no image-data fallback.
  EXPECT_DOCUMENT(exportOriginal("ABC/L0/001", 1, 11), R"({"error":"timeout waiting for resource","cloud":"local"})");
  // The late write reports its progress after the call gave the slot up.
  fake->releaseHeld();
  fake->waitForHandlers();
  // The late handler still runs and reports, yet slot 11 stays clear after the export has given it
  // up.
  EXPECT_TRUE(reported);
  EXPECT_TRUE(slotIsClear(11));
  EXPECT_TRUE(fake->imageDataRequests().empty());
}

TEST_F(OriginalExportTest, OnlyAWriteThatStopsMovingTimesOutAndIsCancelled) {
  // Each paced request reports at its own pace; only the ones whose progress stops moving for the
  // silence limit are expected to time out.
  native::waitTimeouts.resourceWrite = kPacedSilence;
  for (const PacedRequest& c : pacedRequests()) {
    asset.write.progress = c.progress;
    asset.write.progressPause = kPacedStep;
    asset.write.delivery = c.delivery;
    asset.write.stopsWhenCancelled = true;
    const std::string dir = scratch / c.name;
    EXPECT_DOCUMENT(takeDocument(photos_export_original_json("ABC/L0/001", dir.c_str(), 1, 4)),
                    c.timesOut ? R"({"error":"timeout waiting for resource","cloud":"local"})"
                               : R"({"filename":"IMG_1.HEIC","size":14,"cloud":"local"})")
        << c.name;
    fake->waitForHandlers();
    // The last recorded write belongs to this case.
    const platform::ResourceRequestOptions request = fake->resourceWrites().back();
    ASSERT_TRUE(request.cancellation) << c.name;
    // The write's cancellation is set exactly when the export timed out, and in that case no file
    // is left.
    EXPECT_EQ(request.cancellation->isCancelled(), c.timesOut) << c.name;
    EXPECT_EQ(scratch.exists(std::string(c.name) + "/IMG_1.HEIC"), !c.timesOut) << c.name;
    EXPECT_TRUE(slotIsClear(4)) << c.name;
  }
}

TEST_F(OriginalExportTest, FallbackWritesTheImageDataUnderTheExtensionOfItsType) {
  // A known type gives its own extension, and an unknown or missing type falls back to dng.
  const std::tuple<std::optional<std::string>, const char*> cases[] = {
      {"public.jpeg", "IMG_1.jpeg"},
      {"com.example.unknown", "IMG_1.dng"},
      {std::nullopt, "IMG_1.dng"},
  };
  failResourceWrite();
  // The failed write leaves partial text behind, which the export has to remove.
  asset.write.partial = "half";
  for (const auto& [uti, name] : cases) {
    asset.imageData.data = "image data";
    asset.imageData.dataUTI = uti;
    EXPECT_DOCUMENT(exportOriginal(), std::string(R"({"filename":")") + name + R"(","size":10,"cloud":"local"})");
    EXPECT_EQ(scratch.read(std::string("out/") + name), "image data");
  }
  // The partial file of the failed write is gone, so no later export can
  // take it for a finished one.
  EXPECT_FALSE(scratch.exists("out/IMG_1.HEIC"));
  ASSERT_FALSE(fake->imageDataRequests().empty());
  EXPECT_TRUE(fake->imageDataRequests()[0].networkAccessAllowed);
  // Image data may come from the network and is requested asynchronously.
  EXPECT_FALSE(fake->imageDataRequests()[0].synchronous);
}

TEST_F(OriginalExportTest, FallbackReplacesWhateverHasItsName) {
  failResourceWrite();
  asset.imageData.data = "image data";
  asset.imageData.dataUTI = "public.jpeg";
  scratch.write("out/IMG_1.jpeg", "older and longer content");
  // Size 10 rather than the old file's length shows that the old content was replaced.
  EXPECT_EQ(jsonPath(exportOriginal(), "size"), "10");
  EXPECT_EQ(scratch.read("out/IMG_1.jpeg"), "image data");
}

TEST_F(OriginalExportTest, FallbackFailuresNameBothCauses) {
  struct Case {
    platform::ImageDataResult result;
    const char* expected;
  };
  platform::ImageDataResult withError;
  withError.data = "ignored";
  withError.error = PlatformError{"PHPhotosErrorDomain", 2, "not downloaded"};
  // A platform error wins over the data that came with it, and an empty result reads as no data;
  // the write's own error is named first.
  const Case cases[] = {
      {withError, "write failed: disk full; fallback: not downloaded"},
      {platform::ImageDataResult{}, "write failed: disk full; fallback: no data"},
  };
  failResourceWrite();
  for (const Case& c : cases) {
    asset.imageData = c.result;
    EXPECT_DOCUMENT(exportOriginal(), std::string(R"({"error":")") + c.expected + R"(","cloud":"local"})");
  }
}

TEST_F(OriginalExportTest, FallbackDataThatCannotBeWrittenIsReported) {
  failResourceWrite();
  asset.imageData.data = "image data";
  testing::FaultyFileSystem crossDevice;
  // The first rename fails with EXDEV, the error for a move across devices, so the image data
  // never reaches its final name.
  crossDevice.failNth(testing::FsCall::Rename, 1, EXDEV);
  const std::string error =
      jsonPath(takeDocument(native::exportOriginalJson(crossDevice, "ABC/L0/001", out.c_str(), 3, -1)), "error");
  // rfind from position 0 checks that the error starts with this prefix, opening quote included.
  EXPECT_EQ(error.rfind("\"write failed: rename ", 0), 0u) << error;
  EXPECT_FALSE(scratch.exists("out/IMG_1.dng"));
}

TEST_F(OriginalExportTest, FallbackThatTimesOutFails) {
  native::waitTimeouts.imageData = kHeldAnswerWait;
  failResourceWrite();
  asset.imageData.data = "late data";
  // The image data is held past its shortened wait.
  asset.imageDataDelivery = Delivery::held();
  EXPECT_DOCUMENT(exportOriginal(), R"({"error":"timeout waiting for image data","cloud":"local"})");
  // The late data lands in the abandoned box, never in a file.
  fake->releaseHeld();
  fake->waitForHandlers();
  // Only one image-data request is made, and the late answer writes no file.
  EXPECT_EQ(fake->imageDataRequests().size(), 1u);
  EXPECT_FALSE(scratch.exists("out/IMG_1.dng"));
}

TEST(OriginalExportCancelTest, CancelledRunFailsWaitingForTheResource) {
  // Runs in a child process because the cancel flag stays raised once set.
  expectInChildProcess([]() -> std::string {
    ScopedFakeLibrary fake;
    ScratchDir scratch;
    fake->addAsset(nullptr, "A").resources = ResourcesProbe::answered({named("A.JPG")});
    // With the flag raised before the call, the resource wait fails at once and is reported as a
    // time-out.
    photos_request_cancel();
    const std::string doc = takeDocument(photos_export_original_json("A", (scratch / "out").c_str(), 1, 0));
    if (canonicalJson(doc) != canonicalJson(R"({"error":"timeout waiting for resource","cloud":"local"})")) {
      return doc;
    }
    if (!slotIsClear(0)) return "slot left set";
    return "";
  });
}

TEST(OriginalExportCancelTest, CancelledRunCancelsAWriteThatIsStillProgressing) {
  expectInChildProcess([]() -> std::string {
    ScopedFakeLibrary fake;
    ScratchDir scratch;
    FakeAsset& asset = fake->addAsset(nullptr, "A");
    asset.resources = ResourcesProbe::answered({named("A.JPG")});
    // Forty rising reports 50 ms apart would take two seconds, so the cancellation after 200 ms
    // comes first.
    asset.write.progress = std::vector<double>(40);
    for (size_t i = 0; i < asset.write.progress.size(); ++i) asset.write.progress[i] = double(i + 1) / 40;
    asset.write.progressPause = std::chrono::milliseconds(50);
    asset.write.delivery = Delivery::after(std::chrono::milliseconds(0));
    asset.write.stopsWhenCancelled = true;
    std::thread canceller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      photos_request_cancel();
    });
    const std::string doc = takeDocument(photos_export_original_json("A", (scratch / "out").c_str(), 1, 0));
    canceller.join();
    fake->waitForHandlers();
    if (canonicalJson(doc) != canonicalJson(R"({"error":"timeout waiting for resource","cloud":"local"})")) {
      return doc;
    }
    // The export passes the cancellation on to the platform request, and the partial file is
    // removed.
    if (!fake->resourceWrites().at(0).cancellation->isCancelled()) return "the write was not cancelled";
    if (scratch.exists("out/A.JPG")) return "the cancelled write left its file";
    return "";
  });
}

}  // namespace
}  // namespace keepframe::testing
