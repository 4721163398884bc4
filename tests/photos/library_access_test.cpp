/*
 * Checks mustAuth. It asks the bridge for library access, prints its progress lines to the given
 * stream and returns an exit code. After a refusal it calls the hook set by setAccessProblem,
 * which may supply one more line explaining why.
 */
#include "photos/library_access.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/exit_codes.h"
#include "support/fakes/fake_bridge.h"

namespace keepframe {
namespace {

// The line that follows a refusal: what the library says about it.
class MustAuthTest : public ::testing::Test {
 protected:
  // The hook captures a test's locals by reference, so it is cleared after each test to keep it
  // from outliving them.
  void TearDown() override { setAccessProblem(nullptr); }
};

TEST_F(MustAuthTest, ARefusalIsFollowedByTheLibrarysReason) {
  struct Case {
    const char* name;
    bool denied;
    std::optional<std::string> problem;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"granted", false, "never asked", exitOK, "requesting photo library access...\naccess granted\n"},
      {"denied, reason known", true, "keepframe: photo library /p: not a directory", exitAuth,
       "requesting photo library access...\nerror: denied\nkeepframe: photo library /p: not a directory\n"},
      {"denied, no reason", true, std::nullopt, exitAuth, "requesting photo library access...\nerror: denied\n"},
  };
  for (const Case& c : cases) {
    testing::FakeBridge bridge;
    if (c.denied) bridge.accessError = Error{"denied"};
    int asked = 0;
    setAccessProblem([&] {
      ++asked;
      return c.problem;
    });
    std::ostringstream err;
    EXPECT_EQ(mustAuth(err, bridge), c.code) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    // The hook is asked once per refusal and never on success, and a reason of nullopt adds no
    // line.
    EXPECT_EQ(asked, c.denied ? 1 : 0) << c.name;
  }
}

TEST_F(MustAuthTest, WithoutALibraryToAskOnlyTheRefusalIsPrinted) {
  testing::FakeBridge bridge;
  bridge.accessError = Error{"denied"};
  std::ostringstream err;
  EXPECT_EQ(mustAuth(err, bridge), exitAuth);
  EXPECT_EQ(err.str(), "requesting photo library access...\nerror: denied\n");
}

}  // namespace
}  // namespace keepframe
