/*
 * Tests how manifest entries are built and how log entries are encoded as JSON. NewEntry uses the
 * filename as the path when the path is empty and stamps the current time, which the test brackets
 * between two reads of the clock. encodeJson writes its keys in a fixed order: ts, level and event
 * always, and other fields only when non-empty or non-zero. Each case shows one such rule: a
 * minimal entry, every field set, and zero or negative values.
 */
#include "manifest/types.h"

#include <ctime>
#include <gtest/gtest.h>

#include "manifest/open.h"

namespace keepframe::manifest {
namespace {

TEST(NewEntry, PathFallsBackToFilenameAndTimeIsNow) {
  int64_t before = std::time(nullptr);
  Entry e = NewEntry("A/L0/001", "IMG_1.JPG", "", 12, "local");
  int64_t after = std::time(nullptr);
  EXPECT_EQ(e.ID, "A/L0/001");
  EXPECT_EQ(e.Filename, "IMG_1.JPG");
  EXPECT_EQ(e.Path, "IMG_1.JPG");
  EXPECT_EQ(e.Size, 12);
  EXPECT_EQ(e.Cloud, "local");
  EXPECT_EQ(e.Checksum, "");
  EXPECT_GE(e.Exported, before);
  // The export time may fall on either second read around the call, so it is checked against a
  // range.
  EXPECT_LE(e.Exported, after);
}

TEST(NewEntry, KeepsAGivenPathAndChecksum) {
  Entry e = entryWithChecksum("A", "IMG_1.JPG", "Trip/IMG_1.JPG", 12, "cloud", std::string(64, 'a'));
  EXPECT_EQ(e.Path, "Trip/IMG_1.JPG");
  EXPECT_EQ(e.Checksum, std::string(64, 'a'));
}

TEST(LogEntryJson, KeysInOrderAndEmptyOnesLeftOut) {
  struct Case {
    LogEntry entry;
    std::string json;
  };
  const Case cases[] = {
      {{.Timestamp = 1700000000, .Level = "info", .Event = "run_start"},
       R"({"ts":1700000000,"level":"info","event":"run_start"})"},
      {{.Timestamp = 1,
        .Level = "info",
        .Event = "export_ok",
        .AssetID = "X/L0/001",
        .Album = "Trips & <Friends>",
        .Filename = "a.jpg",
        .Size = 5,
        .Cloud = "local",
        .DurationMs = 250,
        .Message = "line\u2028sep"},
       R"({"ts":1,"level":"info","event":"export_ok","asset_id":"X/L0/001","album":"Trips \u0026 \u003cFriends\u003e","filename":"a.jpg","size":5,"cloud":"local","duration_ms":250,"message":"line\u2028sep"})"},
      {{.Timestamp = 0, .Level = "error", .Event = "export_failed", .Size = -1, .Message = "bad \xff byte"},
       R"({"ts":0,"level":"error","event":"export_failed","size":-1,"message":"bad \ufffd byte"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeJson(c.entry), c.json);
}

}  // namespace
}  // namespace keepframe::manifest
