/*
 * Tests the failure list: encodeJsonLine writes one failureEntry as a single JSON line,
 * loadFailures reads such lines from a directory into a map keyed by id, and failuresPath names
 * the file inside a backup.
 */
#include "maintenance/failure_list.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace keepframe {
namespace {

TEST(FailureList, RecordLineHasEveryKeyInOrder) {
  failureEntry e{"A1", "IMG_1.HEIC", "Trips & more", "/backup/Trips", "boom <x>", 1719828000, 2};
  EXPECT_EQ(encodeJsonLine(e),
            "{\"id\":\"A1\",\"filename\":\"IMG_1.HEIC\",\"album\":\"Trips \\u0026 more\",\"path\":\"/backup/Trips\","
            "\"error\":\"boom \\u003cx\\u003e\",\"failed_at\":1719828000,\"attempts\":2}\n");
  EXPECT_EQ(encodeJsonLine(failureEntry{}),
            "{\"id\":\"\",\"filename\":\"\",\"album\":\"\",\"path\":\"\",\"error\":\"\",\"failed_at\":0,\"attempts\":0}\n");
}

// Blank, unparsable, non-object, id-less and badly typed lines are dropped whole, so A2 is gone;
// keys match regardless of case, unknown keys are ignored, the later A1 line wins, and a last line
// without a newline still counts.
TEST(FailureList, LoadsUsableLinesLaterOnesWinning) {
  testing::ScratchDir dir;
  dir.write("failures.jsonl",
            "{\"id\":\"A1\",\"error\":\"first\",\"attempts\":1}\n"
            "  \n"
            "{broken\n"
            "[1,2]\n"
            "{\"id\":\"\",\"error\":\"no id\"}\n"
            "{\"id\":\"A2\",\"attempts\":\"many\"}\n"
            "{\"Id\":\"A1\",\"ERROR\":\"second\",\"Attempts\":2,\"extra\":true}\n"
            "{\"id\":\"A3\",\"failed_at\":5}");
  auto failures = loadFailures(dir.path());
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures["A1"], (failureEntry{"A1", "", "", "", "second", 0, 2}));
  EXPECT_EQ(failures["A3"].FailedAt, 5);
}

TEST(FailureList, MissingListIsEmpty) {
  testing::ScratchDir dir;
  EXPECT_TRUE(loadFailures(dir / "nowhere").empty());
  EXPECT_EQ(failuresPath("/backup"), "/backup/failures.jsonl");
}

}  // namespace
}  // namespace keepframe
