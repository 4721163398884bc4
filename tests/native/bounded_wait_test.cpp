/*
 * Tests the blocking waits the bridge uses for platform answers. One is a semaphore wait bounded
 * by a time-out and by the process-wide cancel flag. Another lasts as long as a ProgressWatch
 * keeps seeing new progress. The table of per-request time-outs is tested too. Threads stand in
 * for platform handlers that signal or report from elsewhere.
 */
#include "native/bounded_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "native/bridge_state.h"
#include "native_test_util.h"

namespace keepframe::testing {
namespace {

using native::Semaphore;
using native::semaphore_wait_with_timeout;

TEST(BoundedWaitTest, ReturnsTrueForASignalGivenBeforeOrDuringTheWait) {
  Semaphore before;
  before.signal();
  // A signal given before the wait is kept, so the wait returns at once.
  EXPECT_TRUE(semaphore_wait_with_timeout(before, 5));

  Semaphore during;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    during.signal();
  });
  // The signal 50 ms in falls well inside the five-second limit.
  EXPECT_TRUE(semaphore_wait_with_timeout(during, 5));
  signaller.join();
}

TEST(BoundedWaitTest, CountsSignals) {
  Semaphore s;
  s.signal();
  s.signal();
  // Two signals allow exactly two successful waits; the third finds none and fails after its one
  // second.
  EXPECT_TRUE(semaphore_wait_with_timeout(s, 1));
  EXPECT_TRUE(semaphore_wait_with_timeout(s, 1));
  EXPECT_FALSE(semaphore_wait_with_timeout(s, 1));
}

TEST(BoundedWaitTest, NonPositiveTimeOutFailsAtOnce) {
  Semaphore s;
  s.signal();
  // A pending signal is not enough: with zero or negative time the wait fails.
  EXPECT_FALSE(semaphore_wait_with_timeout(s, 0));
  EXPECT_FALSE(semaphore_wait_with_timeout(s, -3));
}

TEST(BoundedWaitTest, CancellationFailsEveryWaitEvenAfterTheSignal) {
  // The scoped object raises the cancel flag for this test.
  native::ScopedCancellation cancelled;
  Semaphore s;
  s.signal();
  EXPECT_FALSE(semaphore_wait_with_timeout(s, 120)) << "a cancelled wait succeeded";
}

TEST(BoundedWaitTest, CancellationEndsARunningWaitLongBeforeItsTimeOut) {
  // Starts with the flag clear, and the thread raises it 200 ms into a wait that is allowed 120
  // seconds.
  native::ScopedCancellation notYet(false);
  Semaphore neverSignalled;
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    photos_request_cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const bool result = semaphore_wait_with_timeout(neverSignalled, 120);
  const auto waited = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_FALSE(result) << "the wait succeeded";
  // The flag is looked at about once a second; anything near the time-out
  // means cancellation went unnoticed.
  EXPECT_LE(waited, std::chrono::seconds(10)) << "the wait outlived the cancellation";
}

TEST(BoundedWaitTest, TimeOutsDefaultToTheBridgeValuesAndCanBeShortened) {
  using std::chrono::seconds;
  // Changed first, so the reset is shown to restore it.
  native::waitTimeouts.previewImage = seconds(1);
  native::resetWaitTimeouts();
  EXPECT_EQ(native::waitTimeouts.authorization.load(), seconds(30));
  EXPECT_EQ(native::waitTimeouts.editingInput.load(), seconds(5));
  EXPECT_EQ(native::waitTimeouts.reverseGeocode.load(), seconds(10));
  EXPECT_EQ(native::waitTimeouts.previewImage.load(), seconds(120));
  EXPECT_EQ(native::waitTimeouts.resourceWrite.load(), seconds(120));
  EXPECT_EQ(native::waitTimeouts.imageData.load(), seconds(120));
}

TEST(BoundedWaitTest, TimeOutsCanBeShorterThanASecond) {
  using std::chrono::milliseconds;
  Semaphore never;
  // With no signal the 100 ms limit runs out; a signal after 20 ms falls inside the 900 ms limit
  // below.
  EXPECT_FALSE(semaphore_wait_with_timeout(never, milliseconds(100)));

  Semaphore soon;
  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(20));
    soon.signal();
  });
  EXPECT_TRUE(semaphore_wait_with_timeout(soon, milliseconds(900)));
  signaller.join();
}

// A request reports a fraction every 30 ms and signals after its last
// report; the wait allows 300 ms of silence, less than the whole request.
TEST(ProgressingWaitTest, OnlySilenceEndsTheWait) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<double> reports;
    bool expected;
  };
  // Sixteen reports 30 ms apart take about 480 ms. Rising fractions restart the 300 ms of silence
  // each time, so the signal arrives in time. A repeated 0.5, or values that never pass the first
  // 0.6, count as silence, so the wait gives up before the signal.
  const Case cases[] = {
      {"steady progress outlasts the limit",
       {0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.7, 0.8, 0.9, 1.0},
       true},
      {"a fraction reported again is no progress",
       {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
       false},
      {"a fraction going back is no progress",
       {0.6, 0.1, 0.2, 0.3, 0.4, 0.5, 0.1, 0.2, 0.3, 0.4, 0.5, 0.1, 0.2, 0.3, 0.4, 0.5},
       false},
      {"no reports at all", {}, false},
  };
  for (const Case& c : cases) {
    auto watch = std::make_shared<native::ProgressWatch>();
    Semaphore done;
    // The thread holds its own share of the watch while it reports.
    std::thread request([&, watch] {
      for (double fraction : c.reports) {
        std::this_thread::sleep_for(milliseconds(30));
        watch->report(fraction);
      }
      // Without reports the signal still comes only after 480 ms, past the 300 ms of silence.
      if (c.reports.empty()) std::this_thread::sleep_for(milliseconds(480));
      done.signal();
    });
    EXPECT_EQ(native::semaphore_wait_while_progressing(done, milliseconds(300), *watch), c.expected) << c.name;
    request.join();
  }
}

TEST(ProgressingWaitTest, CancellationEndsAWaitThatIsStillProgressing) {
  // Runs in a child process because the cancel flag cannot be cleared once raised.
  expectInChildProcess([]() -> std::string {
    native::ProgressWatch watch;
    Semaphore neverSignalled;
    std::atomic<bool> stop{false};
    std::thread request([&] {
      // Fractions climb by 0.01 every 10 ms, so the wait never sees silence; the cancellation at
      // about 0.21, near 200 ms in, is what has to end it.
      for (double fraction = 0; !stop; fraction += 0.01) {
        watch.report(fraction);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fraction > 0.2) photos_request_cancel();
      }
    });
    const bool result = native::semaphore_wait_while_progressing(neverSignalled, std::chrono::seconds(120), watch);
    // The reporter stops only after the wait has returned, so progress keeps arriving the whole
    // time.
    stop = true;
    request.join();
    return result ? "the wait succeeded" : "";
  });
}

}  // namespace
}  // namespace keepframe::testing
