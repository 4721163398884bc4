/*
 * Tests exitCodeOf against a table of outcomes and checks writeJSONSummary's field layout. counted
 * fills the three main counts, and with applies a captureless lambda to a copy so each table entry
 * stays one expression. The name generator turns ExitCase::name into the test name, so each name
 * must be unique and a valid identifier.
 */
#include "engine/run_outcome.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/exit_codes.h"

namespace keepframe {
namespace {

struct ExitCase {
  std::string name;
  RunOutcome outcome;
  int code;
};

// abandoned defaults to 0, so two-argument cases describe uninterrupted runs.
RunOutcome counted(int64_t exported, int64_t failed, int64_t abandoned = 0) {
  RunOutcome o;
  o.exported = exported;
  o.failed = failed;
  o.abandoned = abandoned;
  return o;
}

// The parameter is a plain function pointer, so only lambdas without captures convert to it.
RunOutcome with(RunOutcome o, void (*change)(RunOutcome&)) {
  change(o);
  return o;
}

class ExitCodeOf : public ::testing::TestWithParam<ExitCase> {};

// Read together, the cases give this order. A manifest error or unrecorded failures give exitErr
// even when interrupted. Otherwise any abandoned asset gives exitInterrupted. Otherwise failing
// everything gives exitErr unless retrying. Any failure, unlisted album or failed verify gives
// exitPartial.
TEST_P(ExitCodeOf, FollowsTheOutcome) { EXPECT_EQ(exitCodeOf(GetParam().outcome), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExitCodeOf,
    ::testing::Values(
        ExitCase{"NothingToDo", counted(0, 0), exitOK}, ExitCase{"NothingFailed", counted(4, 0), exitOK},
        ExitCase{"SomeFailed", counted(4, 1), exitPartial}, ExitCase{"AllFailed", counted(0, 3), exitErr},
        ExitCase{"AllFailedOnRetry", with(counted(0, 3), [](RunOutcome& o) { o.retrying = true; }), exitPartial},
        ExitCase{"SomeFailedOnRetry", with(counted(2, 3), [](RunOutcome& o) { o.retrying = true; }), exitPartial},
        ExitCase{"Interrupted", counted(2, 0, 5), exitInterrupted},
        // Nothing got through, but for want of time: not every export failed.
        ExitCase{"InterruptedAfterOnlyFailures", counted(0, 2, 5), exitInterrupted},
        ExitCase{"ManifestNotSaved", with(counted(4, 0), [](RunOutcome& o) { o.manifestError = Error{"disk full"}; }),
                 exitErr},
        ExitCase{"ManifestNotSavedWhenInterrupted",
                 with(counted(4, 0, 2), [](RunOutcome& o) { o.manifestError = Error{"disk full"}; }), exitErr},
        ExitCase{"FailuresNotRecorded",
                 with(counted(4, 2),
                      [](RunOutcome& o) {
                        // Together with the nonzero count below this gives exitErr. The same error
                        // with a count of 0 gives only exitPartial, as in
                        // FailureListMendedAtTheEnd.
                        o.failureListError = Error{"read-only file system"};
                        o.unrecordedFailures = 2;
                      }),
                 exitErr},
        // An append that failed was mended by the rewrite at the end.
        ExitCase{"FailureListMendedAtTheEnd",
                 with(counted(4, 1), [](RunOutcome& o) { o.failureListError = Error{"short write"}; }), exitPartial},
        ExitCase{"AlbumUnlisted", with(counted(4, 0), [](RunOutcome& o) { o.unlisted = 1; }), exitPartial},
        ExitCase{"VerifyFailed", with(counted(4, 0), [](RunOutcome& o) { o.verifyFailed = true; }), exitPartial},
        ExitCase{"AllFailedAndVerifyFailed", with(counted(0, 2), [](RunOutcome& o) { o.verifyFailed = true; }),
                 exitErr}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST(RunOutcomeJson, WritesEveryCountInItsPlace) {
  RunOutcome o = counted(3, 1, 2);
  o.total = 7;
  // The first value becomes videos_not_included and the second sounds_not_included.
  o.leftOut = {5, 6};
  o.repaired = 4;
  o.updated = 8;  // not part of the summary
  std::ostringstream out;
  writeJSONSummary(out, o);
  // remaining mirrors abandoned (2), and interrupted is true with it; the order of the keys is
  // fixed.
  EXPECT_EQ(out.str(),
            "{\"exported\":3,\"failed\":1,\"total\":7,\"remaining\":2,\"interrupted\":true,"
            "\"videos_not_included\":5,\"sounds_not_included\":6,\"repaired\":4}\n");
}

TEST(RunOutcomeJson, LeavesRepairedOutWhenNoneWere) {
  RunOutcome o = counted(2, 0);
  o.total = 2;
  std::ostringstream out;
  writeJSONSummary(out, o);
  // With repaired at 0 its key is omitted entirely rather than written as 0, while the other zero
  // counts stay.
  EXPECT_EQ(out.str(),
            "{\"exported\":2,\"failed\":0,\"total\":2,\"remaining\":0,\"interrupted\":false,"
            "\"videos_not_included\":0,\"sounds_not_included\":0}\n");
}

}  // namespace
}  // namespace keepframe
