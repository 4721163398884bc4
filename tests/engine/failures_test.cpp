/*
 * Tests the failure list kept in failures.jsonl beside a backup. saveFailures writes one JSON
 * object per line, sorted by ID with <, > and & escaped, through a temporary .failures.jsonl-*
 * file that is flushed, renamed over the old list, and followed by a flush of the directory.
 * loadFailures skips lines it cannot read and keeps the later of two lines with the same ID.
 * FailureList appends a line for each record() during a run and rewrites the whole list once on
 * compact(), adding attempts to those already listed. Write errors do not stop recording: the
 * first is kept in firstError() and unrecorded() counts failures that did not reach the list.
 */
#include "engine/failures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "base/fs.h"
#include "base/glob.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::makeAsset;
using testing::ScratchDir;

class FailuresTest : public ::testing::Test {
 protected:
  // The scratch directory's entries, sorted, used to show that no temporary file was left behind.
  std::vector<std::string> dirEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir;
};

TEST_F(FailuresTest, WritesEveryKeySortedByIdWithHtmlEscapes) {
  FailureMap failures;
  failures["b"] = {"b", "IMG <2>.HEIC", "Tom & Jerry", "out/Tom & Jerry", "write failed: x", 1700000001, 2};
  failures["B"] = {"B", "", "", "", "", 0, 1};
  failures["a"] = {"a", "x.jpg", "", "out", "timeout waiting for resource", 1700000000, 1};
  ASSERT_TRUE(saveFailures(testing::realFs(), dir / "new/dir", failures));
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
  // What was saved loads back equal.
  EXPECT_EQ(loadFailures(dir / "new/dir"), failures);

  // An empty list is an empty file.
  ASSERT_TRUE(saveFailures(testing::realFs(), dir.path(), {}));
  EXPECT_EQ(dir.read("failures.jsonl"), "");
}

// Skipped lines include blank lines, text that is not JSON, an empty or missing id, attempts that
// are not an integer ("two", 1.5), and an array. Keys match regardless of case, whitespace around
// a line and a trailing \r are ignored, and unknown keys are dropped. The later "x" line replaces
// the first one whole: attempts 3 and error "second", not a sum of the two. A null filename reads
// as "", and a missing attempts reads as 0.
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
  FailureMap got = loadFailures(dir.path());
  FailureMap want;
  want["x"] = {"x", "", "", "", "second", 7, 3};
  want["v"] = {"v", "", "", "", "", 0, 0};
  EXPECT_EQ(got, want);
  // A directory with no list loads as empty.
  EXPECT_TRUE(loadFailures(dir / "missing").empty());
}

// The first run records attempt 1. A later run adds one more, and the error, album and path from
// that later failure replace the earlier ones.
TEST_F(FailuresTest, RecordCountsAttemptsAndKeepsTheLatestFailure) {
  pendingAsset first{makeAsset("A1", "IMG_1.HEIC"), dir.path(), dir / "Trips", "Trips"};
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  {
    FailureList list(testing::realFs(), dir.path());
    list.record(first, Error{"asset not found"});
    list.compact();
  }
  FailureMap once = loadFailures(dir.path());
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once["A1"].Attempts, 1);
  EXPECT_EQ(once["A1"].Error, "asset not found");
  EXPECT_EQ(once["A1"].Filename, "IMG_1.HEIC");
  EXPECT_EQ(once["A1"].Album, "Trips");
  EXPECT_EQ(once["A1"].Path, dir / "Trips");
  // FailedAt comes from the wall clock, so it is at least the time taken before recording.
  EXPECT_GE(once["A1"].FailedAt, before);

  // A later run.
  pendingAsset second{makeAsset("A1", "IMG_1.HEIC"), dir.path(), dir / "Family/Trips", "Family Trips"};
  {
    FailureList list(testing::realFs(), dir.path());
    list.record(second, Error{"timeout waiting for resource"});
    list.compact();
  }
  FailureMap twice = loadFailures(dir.path());
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice["A1"].Attempts, 2);
  EXPECT_EQ(twice["A1"].Error, "timeout waiting for resource");
  EXPECT_EQ(twice["A1"].Album, "Family Trips");
  EXPECT_EQ(twice["A1"].Path, dir / "Family/Trips");
  EXPECT_GE(twice["A1"].FailedAt, once["A1"].FailedAt);
}

// compact() rewrites the list from what it loaded plus what was recorded. The garbage line and the
// older "B" disappear. The newer "B" keeps attempts 4, with its absent fields written as "" and 0.
TEST_F(FailuresTest, CompactionRewritesAwayMalformedLinesAndDuplicates) {
  dir.write("failures.jsonl",
            "garbage\n"
            "{\"id\":\"B\",\"error\":\"old\",\"attempts\":1}\n"
            "{\"id\":\"B\",\"error\":\"newer\",\"attempts\":4}\n");
  pendingAsset pa{makeAsset("A", "a.jpg"), dir.path(), dir.path(), ""};
  FailureList list(testing::realFs(), dir.path());
  list.record(pa, Error{"boom"});
  list.compact();
  std::string content = dir.read("failures.jsonl");
  EXPECT_EQ(content.find("garbage"), std::string::npos);
  EXPECT_EQ(content.find("\"old\""), std::string::npos);
  EXPECT_NE(content.find("{\"id\":\"B\",\"filename\":\"\",\"album\":\"\",\"path\":\"\",\"error\":\"newer\","
                         "\"failed_at\":0,\"attempts\":4}\n"),
            std::string::npos);
  // Two lines: the surviving "B" and the new "A".
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
  // rfind at position 0 can only match at the start, so this checks that the file begins with A's
  // line up to its clock-dependent failed_at.
  EXPECT_EQ(content.rfind("{\"id\":\"A\",\"filename\":\"a.jpg\",\"album\":\"\",\"path\":\"" + dir.path() +
                              "\",\"error\":\"boom\",\"failed_at\":",
                          0),
            0u);
  auto info = fs::statFile(dir / "failures.jsonl");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mode, 0644u);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"failures.jsonl"});
}

// Within a single run, attempts add up per ID, while the file holds one line per record() until
// compact() shrinks it to one line per ID.
TEST_F(FailuresTest, ManyFailuresOfOneRunKeepOneRecordPerAssetWithItsAttempts) {
  // Recorded in this order; "B" fails three times, "A" twice.
  const char* order[] = {"B", "A", "B", "C", "B", "A", "D"};
  FailureList list(testing::realFs(), dir.path());
  for (const char* id : order) {
    list.record({makeAsset(id, std::string(id) + ".jpg"), dir.path(), dir / "Album", "Album"},
                Error{std::string("failure of ") + id});
  }
  // One appended line per failure until the run ends.
  std::string appended = dir.read("failures.jsonl");
  // Seven records produce seven appended lines.
  EXPECT_EQ(std::count(appended.begin(), appended.end(), '\n'), 7);
  list.compact();

  std::string content = dir.read("failures.jsonl");
  // Four lines after compaction, one each for A, B, C and D.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4);
  FailureMap got = loadFailures(dir.path());
  EXPECT_EQ(got, list.entries());
  std::map<std::string, int64_t> attempts;
  for (const auto& [id, entry] : got) {
    attempts[id] = entry.Attempts;
    EXPECT_EQ(entry.Error, "failure of " + id);
    EXPECT_EQ(entry.Filename, id + ".jpg");
  }
  EXPECT_EQ(attempts, (std::map<std::string, int64_t>{{"A", 2}, {"B", 3}, {"C", 1}, {"D", 1}}));
  // When every write succeeded, there is no error and nothing is unrecorded.
  EXPECT_FALSE(list.firstError());
  EXPECT_EQ(list.unrecorded(), 0);
}

// An earlier list with a torn last line, followed by a run killed before compact(). Loading skips
// the torn "T" line and reads the appended ones. X had 2 attempts and gets 1 more, giving 3, and
// the newer error replaces the old one.
TEST_F(FailuresTest, AnInterruptedRunLeavesAListThatLoadsWithEveryFailure) {
  // An earlier list, torn in its last line by a crash of its own.
  dir.write("failures.jsonl",
            "{\"id\":\"X\",\"filename\":\"x.jpg\",\"album\":\"\",\"path\":\"p\",\"error\":\"old\","
            "\"failed_at\":5,\"attempts\":2}\n"
            "{\"id\":\"T\",\"err");
  {
    FailureList list(testing::realFs(), dir.path());
    for (const char* id : {"A", "X", "B", "A"}) {
      list.record({makeAsset(id, "f.jpg"), dir.path(), dir.path(), ""}, Error{"boom"});
    }
    // Gone without compact(): the run was killed.
  }
  FailureMap got = loadFailures(dir.path());
  std::map<std::string, int64_t> attempts;
  for (const auto& [id, entry] : got) attempts[id] = entry.Attempts;
  EXPECT_EQ(attempts, (std::map<std::string, int64_t>{{"A", 2}, {"B", 1}, {"X", 3}}));
  EXPECT_EQ(got["X"].Error, "boom");

  // The next run picks the list up where it was left and tidies it.
  FailureList next(testing::realFs(), dir.path());
  next.record({makeAsset("C", "c.jpg"), dir.path(), dir.path(), ""}, Error{"boom"});
  next.compact();
  std::string content = dir.read("failures.jsonl");
  // A, B, X and the new C: the torn line is gone after the rewrite.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4);
  EXPECT_EQ(loadFailures(dir.path()).size(), 4u);
}

// A line glued onto a torn one would make both unreadable: the first
// record appended to a list that does not end in a newline starts a line of
// its own, and the lines after it too.
TEST_F(FailuresTest, AnAppendAfterATornLastLineStartsALineOfItsOwn) {
  const std::string whole =
      "{\"id\":\"X\",\"filename\":\"x.jpg\",\"album\":\"Trips\",\"path\":\"p\",\"error\":\"old\","
      "\"failed_at\":5,\"attempts\":2}";
  struct Case {
    const char* name;
    std::string before;
    std::string kept;  // what the file begins with once the records are appended
    std::vector<std::string> wantListed;
  };
  const Case cases[] = {
      {"a record torn by a crash", whole + "\n{\"id\":\"T\",\"err", whole + "\n{\"id\":\"T\",\"err\n",
       {"A", "B", "X"}},
      {"a whole record without its newline", whole, whole + "\n", {"A", "B", "X"}},
      {"a list that ends in its newline", whole + "\n", whole + "\n", {"A", "B", "X"}},
      {"an empty list", "", "", {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    scratch.write("failures.jsonl", c.before);
    {
      FailureList list(testing::realFs(), scratch.path());
      list.record({makeAsset("A", "a.jpg"), scratch.path(), scratch / "Trips", "Trips"}, Error{"render failed"});
      list.record({makeAsset("B", "b.jpg"), scratch.path(), scratch / "Trips", "Trips"}, Error{"disk full"});
      // Gone without compact(), as a killed run leaves it.
    }
    const std::string content = scratch.read("failures.jsonl");
    // Whatever was in the file before stays, byte for byte, ahead of the appended records.
    ASSERT_TRUE(content.starts_with(c.kept)) << content;
    const std::string appended = content.substr(c.kept.size());
    EXPECT_TRUE(appended.starts_with("{\"id\":\"A\",\"filename\":\"a.jpg\",\"album\":\"Trips\"")) << appended;
    EXPECT_NE(appended.find("}\n{\"id\":\"B\",\"filename\":\"b.jpg\",\"album\":\"Trips\""), std::string::npos)
        << appended;
    // Exactly two appended lines, A's then B's, each ending in a newline.
    EXPECT_EQ(std::count(appended.begin(), appended.end(), '\n'), 2) << appended;
    EXPECT_TRUE(appended.ends_with("}\n")) << appended;
    std::vector<std::string> listed;
    // IDs come back in sorted order, and the torn "T" line never appears.
    for (const auto& [id, entry] : loadFailures(scratch.path())) listed.push_back(id);
    EXPECT_EQ(listed, c.wantListed);
  }
}

// Appends fail with ENOSPC on failures.jsonl, or the rewrite's rename fails, or both. firstError()
// always holds the first failure. If the rewrite succeeds, every failure is listed and
// unrecorded() is 0. If the rewrite fails, both records count as unrecorded, even in the case
// where their appended lines can still be read back.
TEST_F(FailuresTest, WriteFailuresAreRememberedAndNeverLoseTheList) {
  struct Case {
    const char* name;
    bool failAppend;
    bool failRename;
    std::string wantError;  // a glob: "{dir}" stands for the backup
    int64_t wantUnrecorded;
    std::vector<std::string> wantListed;  // IDs that read back afterwards
  };
  const Case cases[] = {
      {"appends fail, the rewrite records them",
       true,
       false,
       "write {dir}/failures.jsonl: no space left on device",
       0,
       {"A", "B", "OLD"}},
      {"appends and the rewrite fail", true, true, "write {dir}/failures.jsonl: no space left on device", 2, {"OLD"}},
      // The appended lines are there, but only the rewrite would have flushed them.
      {"only the rewrite fails",
       false,
       true,
       "rename {dir}/.failures.jsonl-* {dir}/failures.jsonl: no space left on device",
       2,
       {"A", "B", "OLD"}},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    scratch.write("failures.jsonl", "{\"id\":\"OLD\",\"attempts\":1}\n");
    testing::FaultyFileSystem fs;
    // Appending writes land on a full disk.
    if (c.failAppend) fs.failPath(testing::FsCall::Write, "failures.jsonl", ENOSPC);
    if (c.failRename) fs.failPath(testing::FsCall::Rename, "failures.jsonl", ENOSPC);
    FailureList list(fs, scratch.path());
    list.record({makeAsset("A", "a.jpg"), scratch.path(), scratch.path(), ""}, Error{"boom"});
    list.record({makeAsset("B", "b.jpg"), scratch.path(), scratch.path(), ""}, Error{"boom"});
    list.compact();
    ASSERT_TRUE(list.firstError()) << c.name;
    std::string want = c.wantError;
    // Replaces each "{dir}" (5 characters) with the scratch path until none remain.
    for (size_t at; (at = want.find("{dir}")) != std::string::npos;) want.replace(at, 5, scratch.path());
    // Compared as a glob, so * can match the temporary file's varying suffix.
    EXPECT_TRUE(globMatch(want, list.firstError()->message)) << c.name << ": " << list.firstError()->message;
    EXPECT_EQ(list.unrecorded(), c.wantUnrecorded) << c.name;
    std::vector<std::string> listed;
    for (const auto& [id, entry] : loadFailures(scratch.path())) listed.push_back(id);
    EXPECT_EQ(listed, c.wantListed) << c.name;
  }
}

// A FIFO sits where the list should be. The list is not read or replaced, the error names the
// file, the single record counts as unrecorded, and no temporary file is left beside it.
TEST_F(FailuresTest, AListThatCannotBeReadIsLeftAlone) {
  ASSERT_EQ(::mkfifo((dir / "failures.jsonl").c_str(), 0644), 0);
  FailureList list(testing::realFs(), dir.path());
  list.record({makeAsset("A", "a.jpg"), dir.path(), dir.path(), ""}, Error{"boom"});
  list.compact();
  ASSERT_TRUE(list.firstError());
  EXPECT_EQ(list.firstError()->message,
            "failure list not updated: " + (dir / "failures.jsonl") + " is not a regular file");
  EXPECT_EQ(list.unrecorded(), 1);
  auto info = fs::lstatFile(dir / "failures.jsonl");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->isRegular);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"failures.jsonl"});
}

TEST_F(FailuresTest, AnInterruptedRewriteKeepsTheOldList) {
  FailureMap old;
  old["A"] = {"A", "a.jpg", "", "out", "old", 1, 1};
  ASSERT_TRUE(saveFailures(testing::realFs(), dir.path(), old));
  std::string before = dir.read("failures.jsonl");
  FailureMap updated = old;
  updated["B"] = {"B", "b.jpg", "", "out", "new", 2, 1};

  testing::FaultyFileSystem full;
  // The rename that saveFailures makes fails with ENOSPC, after the temporary file has been
  // written.
  full.failNth(testing::FsCall::Rename, 1, ENOSPC);
  auto renamed = saveFailures(full, dir.path(), updated);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(globMatch("rename " + dir / ".failures.jsonl-* " + dir / "failures.jsonl: no space left on device",
                        renamed.error().message))
      << renamed.error().message;
  // The old list survives byte for byte, and the temporary file has been removed.
  EXPECT_EQ(dir.read("failures.jsonl"), before);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"failures.jsonl"});  // no temporary file left

  testing::FaultyFileSystem denied;
  // Opening any path containing failures.jsonl for writing is denied, so the temporary file cannot
  // even be created.
  denied.failPath(testing::FsCall::OpenWrite, "*failures.jsonl*", EACCES);
  auto opened = saveFailures(denied, dir.path(), updated);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(globMatch("open " + dir / ".failures.jsonl-*: permission denied", opened.error().message))
      << opened.error().message;
  EXPECT_EQ(dir.read("failures.jsonl"), before);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"failures.jsonl"});

  // Recording goes on regardless, and remembers what went wrong.
  FailureList list(denied, dir.path());
  list.record({makeAsset("C", "c.jpg"), dir.path(), dir.path(), ""}, Error{"x"});
  list.compact();
  EXPECT_EQ(dir.read("failures.jsonl"), before);
  ASSERT_TRUE(list.firstError());
  EXPECT_EQ(list.firstError()->message, "open " + dir / "failures.jsonl" + ": permission denied");
  EXPECT_EQ(list.unrecorded(), 1);
}

// The failure times of recorded failures, which are the clock's, as "T".
std::string withoutFailureTimes(std::string event) {
  const std::string key = "\"failed_at\":";
  for (size_t at = event.find(key); at != std::string::npos; at = event.find(key, at + 1)) {
    size_t digits = at + key.size();
    size_t end = event.find_first_not_of("0123456789", digits);
    event.replace(digits, end - digits, "T");
  }
  return event;
}

// What reaches the disk, in order: the new list is written and flushed in a
// file of its own, renamed over the old one, and the directory flushed, so
// that whenever the machine stops, the old list or the whole new one is
// there. A run appends a line per failure first and rewrites the list once.
TEST_F(FailuresTest, TheListIsWrittenFlushedRenamedAndItsDirectoryFlushed) {
  FailureMap failures;
  failures["A"] = {"A", "a.jpg", "Trips", "out/Trips", "boom", 1700000000, 2};
  const std::string lineA =
      "{\"id\":\"A\",\"filename\":\"a.jpg\",\"album\":\"Trips\",\"path\":\"out/Trips\",\"error\":\"boom\","
      "\"failed_at\":1700000000,\"attempts\":2}\n";
  {
    // Paths in the recorded events are relative to the scratch directory.
    testing::FaultyFileSystem recorder(dir.path());
    ASSERT_TRUE(saveFailures(recorder, dir.path(), failures));
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{
                                     "create .failures.jsonl-*",
                                     "open .failures.jsonl-*",
                                     "fsync .failures.jsonl-*: " + lineA,
                                     "rename .failures.jsonl-* failures.jsonl: " + lineA,
                                     "fsync directory .",
                                 }));
  }

  testing::ScratchDir run;
  testing::FaultyFileSystem recorder(run.path());
  FailureList list(recorder, run.path());
  list.record({makeAsset("B", "b.jpg"), run.path(), run / "Trips", "Trips"}, Error{"first"});
  list.record({makeAsset("C", "c.jpg"), run.path(), run / "Trips", "Trips"}, Error{"second"});
  list.compact();
  const std::string lines =
      "{\"id\":\"B\",\"filename\":\"b.jpg\",\"album\":\"Trips\",\"path\":\"" + (run / "Trips") +
      "\",\"error\":\"first\",\"failed_at\":T,\"attempts\":1}\n"
      "{\"id\":\"C\",\"filename\":\"c.jpg\",\"album\":\"Trips\",\"path\":\"" + (run / "Trips") +
      "\",\"error\":\"second\",\"failed_at\":T,\"attempts\":1}\n";
  std::vector<std::string> events;
  for (const std::string& event : recorder.events()) events.push_back(withoutFailureTimes(event));
  EXPECT_EQ(events, (std::vector<std::string>{
                        "open failures.jsonl to append",
                        "create .failures.jsonl-*",
                        "open .failures.jsonl-*",
                        "fsync .failures.jsonl-*: " + lines,
                        "rename .failures.jsonl-* failures.jsonl: " + lines,
                        "fsync directory .",
                    }));
  // Nothing failed, so no error is remembered.
  EXPECT_FALSE(list.firstError());
}

// Making the directory stops at the first path component that is a regular file, and the error
// names "file", not "file/sub".
TEST_F(FailuresTest, SaveFailsWhenTheDirectoryCannotBeMade) {
  dir.write("file", "");
  auto r = saveFailures(testing::realFs(), dir / "file/sub", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "mkdir " + (dir / "file") + ": not a directory");
}

}  // namespace
}  // namespace keepframe
