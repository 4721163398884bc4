/*
 * Tests photos_request_access against a fake photo library that ScopedFakeLibrary installs for
 * each scope. The call returns 0 only when the status ends up Authorized and -1 in every other
 * case. A status that is still undecided leads to one prompt, and the call waits up to
 * native::waitTimeouts.authorization for the answer, whose delivery the fake controls. An answer
 * that arrives late, a prompt never answered, a cancelled run and a missing library are all
 * treated as refusal.
 */
#include <gtest/gtest.h>

#include "native/bounded_wait.h"
#include "native/bridge_state.h"
#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"

namespace keepframe::testing {
namespace {

using platform::AuthorizationStatus;

TEST(AccessTest, OnlyAuthorisedStatusGrantsAccess) {
  const std::pair<AuthorizationStatus, int> cases[] = {
      {AuthorizationStatus::Authorized, 0},      {AuthorizationStatus::Limited, -1},
      {AuthorizationStatus::Denied, -1},         {AuthorizationStatus::Restricted, -1},
      {static_cast<AuthorizationStatus>(9), -1},
  };
  for (const auto& [status, expected] : cases) {
    ScopedFakeLibrary fake;
    fake->status = status;
    EXPECT_EQ(photos_request_access(), expected) << static_cast<int>(status);
    EXPECT_EQ(fake->authorizationRequests(), 0) << "a decided status needs no prompt";
  }
}

TEST(AccessTest, UndecidedStatusAsksAndUsesTheAnswer) {
  const std::pair<AuthorizationStatus, int> cases[] = {
      {AuthorizationStatus::Authorized, 0},
      {AuthorizationStatus::Limited, -1},
      {AuthorizationStatus::Denied, -1},
  };
  for (const auto& [answer, expected] : cases) {
    ScopedFakeLibrary fake;
    fake->status = AuthorizationStatus::NotDetermined;
    fake->promptAnswer = answer;
    // The answer comes after 20 ms, well inside the wait, so the prompt's answer decides the
    // result.
    fake->promptDelivery = Delivery::after(std::chrono::milliseconds(20));
    EXPECT_EQ(photos_request_access(), expected) << static_cast<int>(answer);
    EXPECT_EQ(fake->authorizationRequests(), 1);
  }
}

TEST(AccessTest, APromptAnsweredTooLateIsRefusalAndItsLateAnswerIsHarmless) {
  ScopedFakeLibrary fake;
  // The wait is shortened to kHeldAnswerWait, so the held answer reliably misses it without
  // slowing the test.
  native::waitTimeouts.authorization = kHeldAnswerWait;
  fake->status = AuthorizationStatus::NotDetermined;
  fake->promptAnswer = AuthorizationStatus::Authorized;
  fake->promptDelivery = Delivery::held();
  EXPECT_EQ(photos_request_access(), -1);
  // The grant now lands in memory the finished call no longer uses...
  fake->releaseHeld();
  fake->waitForHandlers();
  // ...and is not taken for the answer to the next prompt, left open.
  EXPECT_EQ(photos_request_access(), -1);
  // Two requests show that the second call prompted again instead of reusing the late grant.
  EXPECT_EQ(fake->authorizationRequests(), 2);
}

TEST(AccessTest, APromptThatNeverAnswersIsRefusal) {
  ScopedFakeLibrary fake;
  native::waitTimeouts.authorization = kHeldAnswerWait;
  fake->status = AuthorizationStatus::NotDetermined;
  // Without a timeout the call would never return, so the -1 shows the wait is bounded.
  fake->promptDelivery = Delivery::never();
  EXPECT_EQ(photos_request_access(), -1);
}

TEST(AccessTest, CancelledRunRefusesAnUndecidedPromptWithoutWaiting) {
  ScopedFakeLibrary fake;
  fake->status = AuthorizationStatus::NotDetermined;
  fake->promptAnswer = AuthorizationStatus::Authorized;
  // ScopedCancellation keeps the run marked cancelled for the rest of this scope.
  native::ScopedCancellation cancelled;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(photos_request_access(), -1) << "access granted after cancellation";
  // Ten seconds is a loose upper bound meant to catch a call that waits for the prompt at all.
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "waited for the prompt";
}

TEST(AccessTest, NoInstalledLibraryRefusesAccess) {
  // installPhotoLibrary returns the library it replaces, which is put back afterwards so later
  // tests keep their setup.
  auto previous = platform::installPhotoLibrary(nullptr);
  EXPECT_EQ(photos_request_access(), -1);
  platform::installPhotoLibrary(previous);
}

}  // namespace
}  // namespace keepframe::testing
