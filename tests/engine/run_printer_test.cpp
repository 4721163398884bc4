/*
 * Tests RunPrinter's one line per outcome by replaying five finished assets into a progress bar
 * that writes to a plain stream. finished() builds the asset and result, and eventOf turns them
 * into the AssetEvent a printer callback takes. The expected text shows that only transferred
 * events feed the running speed, and that quiet verbosity keeps just the failure lines.
 */
#include "engine/run_printer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/run_outcome.h"
#include "support/fakes/fake_bridge.h"

namespace keepframe {
namespace {

using std::chrono::seconds;

// Fields follow the order of the brace list in eventOf, which builds an AssetEvent from them
// positionally.
struct Finished {
  pendingAsset asset;
  ExportResult result;
  seconds duration;
  bool transferred = false;
  bool placedBefore = false;
};

Finished finished(const std::string& library, const std::string& placed, int64_t size, const std::string& cloud,
                  seconds duration, bool transferred, bool placedBefore = false) {
  Finished f;
  // The asset ID is "ID-" plus the library filename, and every asset is in album "Trip".
  f.asset.asset = testing::makeAsset("ID-" + library, library);
  f.asset.album = "Trip";
  f.result.Filename = placed;
  f.result.Size = size;
  f.result.Cloud = cloud;
  f.duration = duration;
  f.transferred = transferred;
  f.placedBefore = placedBefore;
  return f;
}

AssetEvent eventOf(const Finished& f, const Error* error = nullptr) {
  // The error pointer stays null except for failures, and it must outlive the event.
  return {f.asset, f.result, f.duration, f.transferred, f.placedBefore, error};
}

// A run of five outcomes told to a printer over a plain stream.
std::string printed(Verbosity verbosity) {
  std::ostringstream out;
  RunPrinter printer(newProgressBar(out, 2, verbosity));
  printer.started({5});
  const Error diskFull{"disk full"};
  printer.exported(eventOf(finished("a.HEIC", "a.jpg", 300, "local", seconds(1), true)));
  // Its sidecar failed, but the bridge delivered its bytes: they count in the speed.
  printer.failed(eventOf(finished("b.HEIC", "b.jpg", 500, "local", seconds(1), true), &diskFull));
  // A skip that was not transferred prints only the result name; its 600 B and 3 s stay out of the
  // speed.
  printer.skipped(eventOf(finished("c.HEIC", "c.jpg", 600, "local", seconds(3), false)));
  // Placed before and not transferred, it prints "found in place", and its 700 B over 5 s do not
  // count toward the speed.
  printer.exported(eventOf(finished("d.HEIC", "d.jpg", 700, "local", seconds(5), false, true)));
  // A cloud asset that was transferred prints with the ☁ mark, "downloaded" and the speed so far;
  // the speed appears only on this line.
  printer.exported(eventOf(finished("e.HEIC", "e.jpg", 1000, "cloud", seconds(2), true)));
  // A default outcome adds no text to the expected output.
  printer.finished(RunOutcome{});
  return out.str();
}

TEST(RunPrinter, PrintsALinePerOutcomeWithTheRunningSpeed) {
  // (300 + 500 + 1000) bytes in (1 + 1 + 2) seconds: 450 B/s.
  EXPECT_EQ(printed(Verbosity::normal),
            "✅ a.jpg - 300 B - copied\n"
            "❌ b.HEIC: disk full\n"
            "⏭ c.jpg\n"
            "✅ d.jpg - 700 B - found in place\n"
            "☁ e.jpg - 1000 B - downloaded 450 B/s\n");
}

// At quiet verbosity the four non-failure lines disappear and the failure line is unchanged.
TEST(RunPrinter, QuietPrintsTheFailuresAlone) { EXPECT_EQ(printed(Verbosity::quiet), "❌ b.HEIC: disk full\n"); }

}  // namespace
}  // namespace keepframe
