// The source's size and modification time recorded with each entry: both
// backends keep them, older manifests read them as 0, and the JSON-lines
// form leaves them out when they are 0.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "manifest/jsonl/line.h"
#include "manifest/jsonl/store.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "manifest/sqlite/read_only.h"
#include "manifest/sqlite/store.h"
#include "support/case_name.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

using testing::ScratchDir;

// Builds an entry whose other fields are fixed (size 5, cloud "local", empty checksum, exported
// 1700000000), so two results compare equal only when id and both source fields match.
Entry stamped(const std::string& id, int64_t sourceSize, int64_t sourceMtime) {
  Entry e{id, id + ".jpg", "Trips/" + id + ".jpg", 5, "local", "", 1700000000};
  e.SourceSize = sourceSize;
  e.SourceMtime = sourceMtime;
  return e;
}

TEST(SourceStamp, JsonLinesCarryTheKeysOnlyWhenRecorded) {
  // The two source keys follow "exported" and are written only when non-zero; entry B, stamped 0
  // and 0, ends its line at "exported" with no source keys at all.
  EXPECT_EQ(jsonl::encodeLine(stamped("A", 4096, 1719828000)),
            "{\"id\":\"A\",\"filename\":\"A.jpg\",\"path\":\"Trips/A.jpg\",\"size\":5,\"cloud\":\"local\","
            "\"exported\":1700000000,\"source_size\":4096,\"source_mtime\":1719828000}\n");
  EXPECT_EQ(jsonl::encodeLine(stamped("B", 0, 0)),
            "{\"id\":\"B\",\"filename\":\"B.jpg\",\"path\":\"Trips/B.jpg\",\"size\":5,\"cloud\":\"local\","
            "\"exported\":1700000000}\n");

  ScratchDir dir;
  // Line A spells its size key "Source_Size" and is still expected to load with 4096; line C,
  // which has no path and a text source_size, is expected to be dropped and counted once by
  // unreadable().
  dir.write("downloads.jsonl",
            "{\"id\":\"A\",\"filename\":\"A.jpg\",\"path\":\"Trips/A.jpg\",\"size\":5,\"cloud\":\"local\","
            "\"exported\":1700000000,\"Source_Size\":4096,\"source_mtime\":1719828000}\n"
            "{\"id\":\"B\",\"filename\":\"B.jpg\",\"path\":\"Trips/B.jpg\",\"size\":5,\"cloud\":\"local\","
            "\"exported\":1700000000}\n"
            "{\"id\":\"C\",\"filename\":\"C.jpg\",\"size\":5,\"cloud\":\"local\",\"exported\":1,"
            "\"source_size\":\"big\"}\n");
  auto store = jsonl::Load(testing::realFs(), dir.path());
  // B, with no source keys on its line, loads with both source fields 0, the same as an entry
  // recorded without them.
  EXPECT_EQ(store->Entries(), (EntryMap{{"A", stamped("A", 4096, 1719828000)}, {"B", stamped("B", 0, 0)}}));
  EXPECT_EQ(store->unreadable(), 1);
}

class SourceStampBackends : public ::testing::TestWithParam<std::string> {};

TEST_P(SourceStampBackends, RecordedFoundAndReadBack) {
  ScratchDir dir;
  {
    // Default.Open chooses the backend from the format name; OpenAppend comes before AddEntry
    // because a store that is not open keeps nothing it is given.
    auto opened = Default.Open(testing::realFs(), dir.path(), GetParam());
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->OpenAppend());
    (*opened)->AddEntry(stamped("A", 4096, 1719828000));
    (*opened)->AddEntry(stamped("B", 0, 0));
    EXPECT_EQ((*opened)->Find("A"), stamped("A", 4096, 1719828000));
    EXPECT_EQ((*opened)->Find("B"), stamped("B", 0, 0));
    // An id that was never added gives nullopt rather than an empty entry.
    EXPECT_EQ((*opened)->Find("Z"), std::nullopt);
    // Save and Close run inside the block, so the store is finished before ReadManifest reads the
    // backup directory again from disk.
    ASSERT_TRUE((*opened)->Save());
    (*opened)->Close();
  }
  auto read = ReadManifest(testing::realFs(), Default, dir.path(), GetParam(), true);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->reading.entries(), (EntryMap{{"A", stamped("A", 4096, 1719828000)}, {"B", stamped("B", 0, 0)}}));
}

// ParamAsName names each instance after its format, "jsonl" or "sqlite".
INSTANTIATE_TEST_SUITE_P(Formats, SourceStampBackends, ::testing::Values("jsonl", "sqlite"), testing::ParamAsName());

// A database from before the source columns: read as it is, its entries
// have no source; opened for writing, it gains the columns and keeps its
// rows.
TEST(SourceStamp, ADatabaseWithoutTheColumnsReadsAsUnrecordedAndGainsThem) {
  ScratchDir dir;
  const std::string path = dir / "downloads.db";
  ::sqlite3* db = nullptr;
  // The table built here has only the seven older columns, with no source_size, source_mtime or
  // extra_files.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE downloads (id TEXT PRIMARY KEY, filename TEXT NOT NULL DEFAULT '', path TEXT NOT "
                         "NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0, cloud TEXT NOT NULL DEFAULT '', checksum "
                         "TEXT NOT NULL DEFAULT '', exported INTEGER NOT NULL DEFAULT 0);"
                         "INSERT INTO downloads VALUES ('B', 'B.jpg', 'Trips/B.jpg', 5, 'local', '', 1700000000);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // A read-only read must cope with the missing columns and give B zeros for both source fields.
  auto read = sqlite::ReadEntriesReadOnly(path, true);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->entries(), (EntryMap{{"B", stamped("B", 0, 0)}}));

  auto store = sqlite::Load(dir.path());
  // OpenAppend adds the missing columns while keeping row B, so the entry added next can store its
  // source values beside it.
  ASSERT_TRUE(store->OpenAppend());
  EXPECT_EQ(store->Find("B"), stamped("B", 0, 0));
  store->AddEntry(stamped("A", 4096, 1719828000));
  EXPECT_EQ(store->Entries(), (EntryMap{{"A", stamped("A", 4096, 1719828000)}, {"B", stamped("B", 0, 0)}}));
  store->Close();
}

}  // namespace
}  // namespace keepframe::manifest
