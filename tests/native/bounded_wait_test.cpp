#include "native/bounded_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "native_test_util.h"

namespace keepframe::testing {
namespace {

using native::Semaphore;
using native::semaphore_wait_with_timeout;

TEST(BoundedWaitTest, ReturnsTrueForASignalGivenBeforeOrDuringTheWait) {
  Semaphore before;
  before.signal();
  EXPECT_TRUE(semaphore_wait_with_timeout(before, 5));

  Semaphore during;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    during.signal();
  });
  EXPECT_TRUE(semaphore_wait_with_timeout(during, 5));
  signaller.join();
}

TEST(BoundedWaitTest, CountsSignals) {
  Semaphore s;
  s.signal();
  s.signal();
  EXPECT_TRUE(semaphore_wait_with_timeout(s, 1));
  EXPECT_TRUE(semaphore_wait_with_timeout(s, 1));
  EXPECT_FALSE(semaphore_wait_with_timeout(s, 1));
}

TEST(BoundedWaitTest, NonPositiveTimeOutFailsAtOnce) {
  Semaphore s;
  s.signal();
  EXPECT_FALSE(semaphore_wait_with_timeout(s, 0));
  EXPECT_FALSE(semaphore_wait_with_timeout(s, -3));
}

TEST(BoundedWaitTest, CancellationFailsEveryWaitEvenAfterTheSignal) {
  expectInChildProcess([]() -> std::string {
    photos_request_cancel();
    Semaphore s;
    s.signal();
    if (semaphore_wait_with_timeout(s, 120)) return "a cancelled wait succeeded";
    return "";
  });
}

TEST(BoundedWaitTest, CancellationEndsARunningWaitLongBeforeItsTimeOut) {
  expectInChildProcess([]() -> std::string {
    Semaphore neverSignalled;
    std::thread canceller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      photos_request_cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const bool result = semaphore_wait_with_timeout(neverSignalled, 120);
    const auto waited = std::chrono::steady_clock::now() - start;
    canceller.join();
    if (result) return "the wait succeeded";
    // The flag is looked at about once a second; anything near the time-out
    // means cancellation went unnoticed.
    if (waited > std::chrono::seconds(10)) return "the wait outlived the cancellation";
    return "";
  });
}

TEST(BoundedWaitTest, TimeOutsDefaultToTheBridgeValuesAndCanBeShortened) {
  native::waitTimeouts.previewImage = 1;
  native::resetWaitTimeouts();
  EXPECT_EQ(native::waitTimeouts.authorization, 30);
  EXPECT_EQ(native::waitTimeouts.editingInput, 5);
  EXPECT_EQ(native::waitTimeouts.reverseGeocode, 10);
  EXPECT_EQ(native::waitTimeouts.previewImage, 120);
  EXPECT_EQ(native::waitTimeouts.resourceWrite, 120);
  EXPECT_EQ(native::waitTimeouts.imageData, 120);
}

}  // namespace
}  // namespace keepframe::testing
