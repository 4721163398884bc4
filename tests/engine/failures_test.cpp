#include "engine/failures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "base/fs.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::makeAsset;
using testing::ScratchDir;

class FailuresTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::resetFuncs(); }

  std::vector<std::string> dirEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir;
};

TEST_F(FailuresTest, WritesEveryKeySortedByIdWithHtmlEscapes) {
  failureMap failures;
  failures["b"] = {"b", "IMG <2>.HEIC", "Tom & Jerry", "out/Tom & Jerry", "write failed: x", 1700000001, 2};
  failures["B"] = {"B", "", "", "", "", 0, 1};
  failures["a"] = {"a", "x.jpg", "", "out", "timeout waiting for resource", 1700000000, 1};
  ASSERT_TRUE(saveFailures(dir / "new/dir", failures));
  EXPECT_EQ(dir.read("new/dir/failures.jsonl"),
            "{\"id\":\"B\",\"filename\":\"\",\"album\":\"\",\"path\":\"\",\"error\":\"\",\"failed_at\":0,"
            "\"attempts\":1}\n"
            "{\"id\":\"a\",\"filename\":\"x.jpg\",\"album\":\"\",\"path\":\"out\",\"error\":\"timeout waiting "
            "for resource\",\"failed_at\":1700000000,\"attempts\":1}\n"
            "{\"id\":\"b\",\"filename\":\"IMG \\u003c2\\u003e.HEIC\",\"album\":\"Tom \\u0026 Jerry\",\"path\":"
            "\"out/Tom \\u0026 Jerry\",\"error\":\"write failed: x\",\"failed_at\":1700000001,\"attempts\":2}\n");
  auto info = fs::statFile(dir / "new/dir/failures.jsonl");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mode, 0644u);
  EXPECT_EQ(loadFailures(dir / "new/dir"), failures);

  // An empty list is an empty file.
  ASSERT_TRUE(saveFailures(dir.path(), {}));
  EXPECT_EQ(dir.read("failures.jsonl"), "");
}

TEST_F(FailuresTest, LoadSkipsWhatCannotBeReadAndKeepsTheLaterDuplicate) {
  dir.write("failures.jsonl",
            "{\"id\":\"x\",\"error\":\"first\",\"attempts\":1}\n"
            "\n"
            "not json\n"
            "{\"id\":\"\",\"error\":\"no id\"}\n"
            "{\"error\":\"missing id\"}\n"
            "{\"id\":\"y\",\"attempts\":\"two\"}\n"
            "{\"id\":\"z\",\"attempts\":1.5}\n"
            "[\"w\"]\n"
            "   {\"ID\":\"x\",\"Error\":\"second\",\"FAILED_AT\":7,\"Attempts\":3,\"extra\":[1]}  \r\n"
            "{\"id\":\"v\",\"filename\":null}");
  failureMap got = loadFailures(dir.path());
  failureMap want;
  want["x"] = {"x", "", "", "", "second", 7, 3};
  want["v"] = {"v", "", "", "", "", 0, 0};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(loadFailures(dir / "missing").empty());
}

TEST_F(FailuresTest, AppendCountsAttemptsAndKeepsTheLatestFailure) {
  pendingAsset first{makeAsset("A1", "IMG_1.HEIC"), dir.path(), dir / "Trips", "Trips"};
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  appendFailure(first.path, first, Error{"asset not found"});
  failureMap once = loadFailures(dir.path());
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once["A1"].Attempts, 1);
  EXPECT_EQ(once["A1"].Error, "asset not found");
  EXPECT_EQ(once["A1"].Filename, "IMG_1.HEIC");
  EXPECT_EQ(once["A1"].Album, "Trips");
  EXPECT_EQ(once["A1"].Path, dir / "Trips");
  EXPECT_GE(once["A1"].FailedAt, before);

  pendingAsset second{makeAsset("A1", "IMG_1.HEIC"), dir.path(), dir / "Family/Trips", "Family Trips"};
  appendFailure(second.path, second, Error{"timeout waiting for resource"});
  failureMap twice = loadFailures(dir.path());
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice["A1"].Attempts, 2);
  EXPECT_EQ(twice["A1"].Error, "timeout waiting for resource");
  EXPECT_EQ(twice["A1"].Album, "Family Trips");
  EXPECT_EQ(twice["A1"].Path, dir / "Family/Trips");
  EXPECT_GE(twice["A1"].FailedAt, once["A1"].FailedAt);
}

TEST_F(FailuresTest, AppendRewritesAwayMalformedLinesAndDuplicates) {
  dir.write("failures.jsonl",
            "garbage\n"
            "{\"id\":\"B\",\"error\":\"old\",\"attempts\":1}\n"
            "{\"id\":\"B\",\"error\":\"newer\",\"attempts\":4}\n");
  pendingAsset pa{makeAsset("A", "a.jpg"), dir.path(), dir.path(), ""};
  appendFailure(dir.path(), pa, Error{"boom"});
  std::string content = dir.read("failures.jsonl");
  EXPECT_EQ(content.find("garbage"), std::string::npos);
  EXPECT_EQ(content.find("\"old\""), std::string::npos);
  EXPECT_NE(content.find("{\"id\":\"B\",\"filename\":\"\",\"album\":\"\",\"path\":\"\",\"error\":\"newer\","
                         "\"failed_at\":0,\"attempts\":4}\n"),
            std::string::npos);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
}

TEST_F(FailuresTest, AppendWithoutRootUsesTheGivenDirectory) {
  pendingAsset pa{makeAsset("A", "a.jpg"), "", dir / "album", ""};
  appendFailure(dir / "album", pa, Error{"boom"});
  EXPECT_EQ(loadFailures(dir / "album").size(), 1u);
  EXPECT_FALSE(dir.exists("failures.jsonl"));
}

TEST_F(FailuresTest, AnInterruptedRewriteKeepsTheOldList) {
  failureMap old;
  old["A"] = {"A", "a.jpg", "", "out", "old", 1, 1};
  ASSERT_TRUE(saveFailures(dir.path(), old));
  std::string before = dir.read("failures.jsonl");
  failureMap updated = old;
  updated["B"] = {"B", "b.jpg", "", "out", "new", 2, 1};

  fs::renameFunc = [](const std::string&, const std::string&) -> Result<void> { return Error{"rename: no space"}; };
  auto renamed = saveFailures(dir.path(), updated);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message, "rename: no space");
  EXPECT_EQ(dir.read("failures.jsonl"), before);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"failures.jsonl"});  // no temporary file left

  fs::resetFuncs();
  fs::openFileFunc = [](const std::string&, int, uint32_t) -> Result<fs::File> { return Error{"open: denied"}; };
  auto opened = saveFailures(dir.path(), updated);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "open: denied");
  EXPECT_EQ(dir.read("failures.jsonl"), before);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"failures.jsonl"});

  // appendFailure goes on regardless.
  appendFailure(dir.path(), {makeAsset("C", "c.jpg"), dir.path(), dir.path(), ""}, Error{"x"});
  EXPECT_EQ(dir.read("failures.jsonl"), before);
}

TEST_F(FailuresTest, SaveFailsWhenTheDirectoryCannotBeMade) {
  dir.write("file", "");
  auto r = saveFailures(dir / "file/sub", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "mkdir " + (dir / "file") + ": not a directory");
}

}  // namespace
}  // namespace keepframe
