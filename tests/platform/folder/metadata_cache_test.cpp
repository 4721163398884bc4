#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/folder/metadata/metadata_cache.h"
#include "support/scratch_dir.h"

namespace keepframe::platform::folder {
namespace {

// Every field, as one comparable text.
std::string describe(const std::optional<FileMetadata>& m) {
  if (!m) return "none";
  std::string location = m->location ? fmt::format("{},{},{},{}", m->location->latitude, m->location->longitude,
                                                   m->location->altitude, m->location->horizontalAccuracy)
                                     : "-";
  return fmt::format("{}x{} o{} c[{}]{} {} f{} [{}] [{}] failed{} d{} s{}", m->pixelWidth, m->pixelHeight,
                     m->orientation, m->creationLocal,
                     m->creationOffsetMinutes ? std::to_string(*m->creationOffsetMinutes) : "-", location,
                     m->favorite, m->formatIdentifier.value_or("-"), m->formatVersion.value_or("-"), m->readFailed,
                     m->durationSeconds, m->mediaSubtypes);
}

TEST(MetadataCache, EveryFieldSurvivesAReopen) {
  keepframe::testing::ScratchDir scratch;
  std::string db = scratch / "nested/dir/cache.sqlite";
  auto ignore = [](const std::string&) {};

  FileMetadata full;
  full.pixelWidth = 4032;
  full.pixelHeight = 3024;
  full.orientation = 6;
  full.creationLocal = "1969-12-31 00:00:00";  // before the epoch
  full.creationOffsetMinutes = -330;
  full.location = Location{-33.8568, 151.2153, -12.5, 4.25};
  full.favorite = true;
  full.formatIdentifier = "com.apple.photo";
  full.formatVersion = "";
  full.durationSeconds = 12.345;
  full.mediaSubtypes = 262144;
  FileMetadata empty;
  std::string oddName = "A/\xFF\xFEname.jpg";
  {
    MetadataCache cache(db, ignore);
    EXPECT_TRUE(cache.persistent());
    cache.store("A/full.jpg", 100, 1'700'000'000'123'456'789, full);
    cache.store(oddName, 0, 5, empty);
    cache.store("A/gone.jpg", 1, 1, empty);
    cache.flush();
    cache.retainOnly({"A/full.jpg", oddName});
  }  // the destructor flushes the removal

  MetadataCache cache(db, ignore);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(describe(cache.lookup("A/full.jpg", 100, 1'700'000'000'123'456'789)),
            "4032x3024 o6 c[1969-12-31 00:00:00]-330 -33.8568,151.2153,-12.5,4.25 ftrue [com.apple.photo] [] "
            "failedfalse d12.345 s262144");
  EXPECT_EQ(describe(cache.lookup(oddName, 0, 5)), describe(empty));
  EXPECT_FALSE(cache.lookup("A/full.jpg", 101, 1'700'000'000'123'456'789));  // size changed
  EXPECT_FALSE(cache.lookup("A/full.jpg", 100, 1'700'000'000'123'456'788));  // time changed
  EXPECT_FALSE(cache.lookup("A/gone.jpg", 1, 1));
}

TEST(MetadataCache, WithoutAPathItLivesInMemory) {
  MetadataCache cache("", [](const std::string&) {});
  EXPECT_FALSE(cache.persistent());
  cache.store("x.jpg", 1, 2, FileMetadata{});
  cache.flush();
  EXPECT_TRUE(cache.lookup("x.jpg", 1, 2).has_value());
}

TEST(MetadataCache, ADateWithoutOffsetStaysWithout) {
  keepframe::testing::ScratchDir scratch;
  std::string db = scratch / "cache.sqlite";
  FileMetadata local;
  local.pixelWidth = local.pixelHeight = 1;
  local.creationLocal = "2021-07-04 10:20:30";
  FileMetadata utc = local;
  utc.creationOffsetMinutes = 0;
  {
    MetadataCache cache(db, [](const std::string&) {});
    cache.store("local.jpg", 1, 1, local);
    cache.store("utc.jpg", 1, 1, utc);
  }
  MetadataCache cache(db, [](const std::string&) {});
  EXPECT_EQ(describe(cache.lookup("local.jpg", 1, 1)),
            "1x1 o1 c[2021-07-04 10:20:30]- - ffalse [-] [-] failedfalse d0 s0");
  EXPECT_EQ(describe(cache.lookup("utc.jpg", 1, 1)),
            "1x1 o1 c[2021-07-04 10:20:30]0 - ffalse [-] [-] failedfalse d0 s0");
}

// A file that could not be read is read again once its status changes (a
// chmod leaves size and mtime alone) or after a minute, also after a reopen.
TEST(MetadataCache, AFailedReadIsRetried) {
  keepframe::testing::ScratchDir scratch;
  std::string db = scratch / "cache.sqlite";
  int64_t now = 1'000'000;
  auto clock = [&] { return now; };
  FileMetadata failed;
  failed.readFailed = true;
  FileMetadata good;
  good.pixelWidth = good.pixelHeight = 8;
  {
    MetadataCache cache(db, [](const std::string&) {}, clock);
    cache.store("bad.jpg", 10, 20, failed, 30);
    cache.store("good.jpg", 10, 20, good, 30);
  }
  MetadataCache cache(db, [](const std::string&) {}, clock);
  auto ctime = [](int64_t value) { return [value] { return value; }; };
  struct Case {
    int64_t secondsLater, ctime;
    bool badHit, goodHit;
  };
  const Case cases[] = {
      {0, 30, true, true},     // unchanged: no second read within the run
      {59, 30, true, true},    // still within the minute
      {0, 31, false, true},    // status changed: only the failure is read again
      {60, 30, false, true},   // a minute later
      {-5, 30, false, true},   // the clock went back: read again
  };
  for (const auto& c : cases) {
    now = 1'000'000 + c.secondsLater;
    EXPECT_EQ(cache.lookup("bad.jpg", 10, 20, ctime(c.ctime)).has_value(), c.badHit) << c.secondsLater << " " << c.ctime;
    EXPECT_EQ(cache.lookup("good.jpg", 10, 20, ctime(c.ctime)).has_value(), c.goodHit) << c.secondsLater;
  }
}

// A listing holds its directory: the directory's records come from one
// query by directory, so a record filed under the wrong one would be missed
// while it is held. A nested directory, the root and a record stored while
// held (written when let go) are each found, held or not.
TEST(MetadataCache, AHeldDirectoryFindsItsRecords) {
  keepframe::testing::ScratchDir scratch;
  std::string db = scratch / "cache.sqlite";
  auto ignore = [](const std::string&) {};
  auto sized = [](uint64_t width) {
    FileMetadata m;
    m.pixelWidth = width;
    m.pixelHeight = width + 1;
    return m;
  };
  {
    MetadataCache cache(db, ignore);
    cache.store("A/x.jpg", 1, 2, sized(10));
    cache.store("A/B/y.jpg", 3, 4, sized(20));
    cache.store("z.jpg", 5, 6, sized(30));
  }
  MetadataCache cache(db, ignore);
  struct Case {
    std::string path;
    int64_t size, mtime;
    std::string expected;
  };
  const Case cases[] = {
      {"A/x.jpg", 1, 2, "10x11 o1 c[]- - ffalse [-] [-] failedfalse d0 s0"},
      {"A/B/y.jpg", 3, 4, "20x21 o1 c[]- - ffalse [-] [-] failedfalse d0 s0"},
      {"z.jpg", 5, 6, "30x31 o1 c[]- - ffalse [-] [-] failedfalse d0 s0"},
      {"A/w.jpg", 7, 8, "40x41 o1 c[]- - ffalse [-] [-] failedfalse d0 s0"},
  };
  for (const char* dir : {"A", "A/B", ""}) cache.hold(dir);
  cache.store("A/w.jpg", 7, 8, sized(40));
  for (const auto& c : cases) EXPECT_EQ(describe(cache.lookup(c.path, c.size, c.mtime)), c.expected) << "held " << c.path;
  for (const char* dir : {"A", "A/B", ""}) cache.release(dir);
  for (const auto& c : cases) EXPECT_EQ(describe(cache.lookup(c.path, c.size, c.mtime)), c.expected) << "let go " << c.path;
  EXPECT_EQ(cache.size(), 4u);

  MetadataCache reopened(db, ignore);
  reopened.hold("A");
  EXPECT_EQ(describe(reopened.lookup("A/w.jpg", 7, 8)), cases[3].expected);
  EXPECT_FALSE(reopened.lookup("A/x.jpg", 1, 3));  // time changed
}

// A database written by an earlier version is emptied and refilled: one
// that kept converted instants, and one without the length and kind of
// movies (whose records would list every movie as a still).
TEST(MetadataCache, AnOlderDatabaseIsRebuilt) {
  const char* versions[] = {
      "CREATE TABLE files (path BLOB PRIMARY KEY, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
      " width INTEGER NOT NULL, height INTEGER NOT NULL, orientation INTEGER NOT NULL,"
      " created INTEGER, latitude REAL, longitude REAL, altitude REAL, accuracy REAL,"
      " favorite INTEGER NOT NULL, format_identifier TEXT, format_version TEXT);"
      "INSERT INTO files VALUES (x'612E6A7067', 1, 2, 3, 4, 1, 1625394030, NULL, NULL, NULL, NULL, 0, NULL, NULL);"
      "PRAGMA user_version=1;",
      "CREATE TABLE files (path BLOB PRIMARY KEY, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
      " width INTEGER NOT NULL, height INTEGER NOT NULL, orientation INTEGER NOT NULL,"
      " created TEXT NOT NULL, created_offset INTEGER, latitude REAL, longitude REAL, altitude REAL,"
      " accuracy REAL, favorite INTEGER NOT NULL, format_identifier TEXT, format_version TEXT,"
      " failed INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, read_at INTEGER NOT NULL);"
      "INSERT INTO files VALUES (x'612E6A7067', 1, 2, 0, 0, 1, '', NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL,"
      " 0, 0, 0);"
      "PRAGMA user_version=2;",
  };
  for (const char* old : versions) {
    SCOPED_TRACE(old);
    keepframe::testing::ScratchDir scratch;
    std::string db = scratch / "cache.sqlite";
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, old, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);

    MetadataCache cache(db, [](const std::string&) {});
    EXPECT_TRUE(cache.persistent());
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.lookup("a.jpg", 1, 2));
  }
}

}  // namespace
}  // namespace keepframe::platform::folder
