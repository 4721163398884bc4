#include "cli/runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "support/fakes/fake_bridge.h"

namespace keepframe {
namespace {

using testing::FakeBridge;

TEST(Runner, ReturnsTheCommandsCodeWithoutNoticeWhenNoSignal) {
  FakeBridge bridge;
  std::ostringstream out, err;
  auto sigCh = std::make_shared<Notice>();
  EXPECT_EQ(runMainWithSignal({"version"}, out, err, bridge, sigCh), 0);
  EXPECT_EQ(out.str(), "0.10.0\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(bridge.IsCancelled());
  // A signal after the command has finished reaches nobody.
  sigCh->fire();
}

TEST(Runner, SignalCancelsTheBridgeAndWaitsForTheCommand) {
  FakeBridge bridge;
  // The command blocks inside the library until the bridge is cancelled,
  // then winds down with its own exit code.
  bridge.onRequestAccess = [&bridge]() -> Result<void> {
    while (!bridge.IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Error{"cancelled"};
  };
  std::ostringstream out, err;
  auto sigCh = std::make_shared<Notice>();
  std::thread signaller([sigCh] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sigCh->fire();
    sigCh->fire();  // a second signal changes nothing
  });
  int code = runMainWithSignal({"albums"}, out, err, bridge, sigCh);
  signaller.join();
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(bridge.IsCancelled());
  const std::string notice = "\nreceived signal, finishing current file...\n";
  std::string text = err.str();
  ASSERT_NE(text.find(notice), std::string::npos) << text;
  EXPECT_EQ(text.find(notice), text.rfind(notice));
  EXPECT_NE(text.find("error: cancelled\n"), std::string::npos);
}

TEST(Notice, ListenersRunOnceEvenWhenAddedLate) {
  Notice notice;
  int early = 0, late = 0;
  notice.onFire([&] { ++early; });
  EXPECT_FALSE(notice.fired());
  notice.fire();
  notice.fire();
  notice.onFire([&] { ++late; });
  EXPECT_TRUE(notice.fired());
  EXPECT_EQ(early, 1);
  EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace keepframe
