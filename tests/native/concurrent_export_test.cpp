/*
 * Stresses the progress table with sixteen worker threads, each exporting twelve assets through
 * its own slot and alternating previews and originals. A reader thread polls every slot meanwhile.
 * Afterwards each worker must report no errors and must have written its first preview and its
 * first original. Every slot must be left clear.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"
#include "support/scratch_dir.h"

namespace keepframe::testing {
namespace {

using ResourcesProbe = platform::Probe<std::vector<platform::PhotoResource>>;

constexpr int kWorkers = 16;
constexpr int kAssetsPerWorker = 12;

// Identifiers such as W3/A7 hold a slash, which the preview's file name turns into an underscore.
std::string assetID(int worker, int n) { return "W" + std::to_string(worker) + "/A" + std::to_string(n); }

// Sixteen workers export at once, each through its own slot, with the
// platform's handlers reporting progress from threads of their own, while
// another thread reads every slot the way the progress display does.
TEST(ConcurrentExportTest, SixteenWorkersWithTheirOwnSlotsWhileAReaderPolls) {
  ScopedFakeLibrary fake;
  ScratchDir scratch;
  for (int w = 0; w < kWorkers; ++w) {
    for (int n = 0; n < kAssetsPerWorker; ++n) {
      FakeAsset& a = fake->addAsset(nullptr, assetID(w, n));
      // Render and write both report several fractions and deliver after 1 ms, so handler threads
      // overlap with the reader.
      a.render.progress = {0.25, 0.5, 1.0};
      a.render.delivery = Delivery::after(std::chrono::milliseconds(1));
      a.write.progress = {0.5, 1.0};
      a.write.delivery = Delivery::after(std::chrono::milliseconds(1));
      platform::PhotoResource photo;
      photo.type = 1;
      photo.originalFilename = "IMG_" + std::to_string(n) + ".JPG";
      a.resources = ResourcesProbe::answered({photo});
    }
  }

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      for (int i = 0; i < photos_get_progress_slot_count(); ++i) {
        const export_progress_t slot = readSlot(i);
        // Every value read while the workers write must lie between 0 and 1.
        EXPECT_TRUE(slot.progress >= 0.0 && slot.progress <= 1.0);
      }
      (void)photos_request_is_cancelled();
    }
  });

  std::vector<std::vector<std::string>> errors(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      const std::string dir = scratch / ("worker" + std::to_string(w));
      for (int n = 0; n < kAssetsPerWorker; ++n) {
        const std::string id = assetID(w, n);
        // Even positions export a preview and odd ones the original; the position serves as the
        // index and the worker's number as its slot.
        const std::string doc = n % 2 == 0
                                    ? takeDocument(photos_export_preview_json(id.c_str(), dir.c_str(), 256, 80, n, w))
                                    : takeDocument(photos_export_original_json(id.c_str(), dir.c_str(), n, w));
        if (jsonPath(doc, "error") != "<absent>") errors[w].push_back(doc);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  done = true;
  reader.join();

  for (int w = 0; w < kWorkers; ++w) {
    // gtest builds the streamed message only on failure, so front() is reached only when the list
    // holds an error.
    EXPECT_TRUE(errors[w].empty()) << "worker " << w << ": " << errors[w].front();
    const std::string dir = "worker" + std::to_string(w) + "/";
    // Index 0, padded to four digits, leads the preview's name, and asset 1's original keeps its
    // resource name IMG_1.JPG.
    EXPECT_TRUE(scratch.exists(dir + "0000_W" + std::to_string(w) + "_A0.jpg"));
    EXPECT_TRUE(scratch.exists(dir + "IMG_1.JPG"));
  }
  EXPECT_TRUE(allSlotsClear());
}

}  // namespace
}  // namespace keepframe::testing
