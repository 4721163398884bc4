/*
 * Checks that peeking at a backup directory's manifest returns its entries in either the jsonl or
 * the sqlite format and leaves every file byte for byte as it was. Helpers write a finished
 * manifest through the default registry, snapshot a directory's files and run raw SQL over a plain
 * sqlite connection. Each test snapshots after setup, reads, then compares the snapshot with the
 * directory again. The parameterized suite runs once per format name. The sqlite-only tests call
 * the read-only reader directly on a database with a live writer, on a rollback-journal database
 * in an awkwardly named directory, and on databases whose table is old or absent.
 */
#include "manifest/peek.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "base/fs.h"
#include "base/paths.h"
#include "manifest/open.h"
#include "manifest/sqlite/read_only.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

using testing::ScratchDir;

// Filename and path are both the id plus ".jpg", with cloud "local", an empty checksum and
// exported 7, so an expected entry is rebuilt from id and size alone; e.g. entry("A", 1) is {"A",
// "A.jpg", "A.jpg", 1, "local", "", 7}.
Entry entry(const std::string& id, int64_t size) { return Entry{id, id + ".jpg", id + ".jpg", size, "local", "", 7}; }

// Every file of the directory with its bytes.
std::map<std::string, std::string> files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    auto content = fs::readFile(item.path().string());
    // A file that cannot be read maps to a marker instead of stopping the walk, so the snapshot
    // still shows that the file existed.
    out[item.path().filename().string()] = content ? *content : "<unreadable>";
  }
  return out;
}

// Runs the full writer sequence (open, OpenAppend, AddEntry each, Save, Close), so the directory
// holds a finished manifest of the given format before a test reads it; a failed ASSERT returns
// only from this helper.
void record(const std::string& dir, const Format& format, const std::vector<Entry>& entries) {
  auto opened = Default.Open(dir, format);
  ASSERT_TRUE(opened);
  ASSERT_TRUE((*opened)->OpenAppend());
  for (const Entry& e : entries) (*opened)->AddEntry(e);
  ASSERT_TRUE((*opened)->Save());
  (*opened)->Close();
}

// Runs statements on a database with a plain connection.
void exec(const std::string& path, const std::string& sql) {
  ::sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The connection's last error message is printed only when a statement fails.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Parameterized on a format name; each test gets its own scratch directory through the fixture
// member.
class PeekTest : public ::testing::TestWithParam<std::string> {
 protected:
  ScratchDir dir;
};

TEST_P(PeekTest, ReadsTheRequestedManifestWithoutChangingAFile) {
  record(dir.path(), GetParam(), {entry("A", 1), entry("B", 2)});
  // Taken after recording, so the comparison below sees only what the peek itself did.
  const auto before = files(dir.path());
  auto entries = PeekEntries(Default, dir.path(), GetParam());
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(*entries, (EntryMap{{"A", entry("A", 1)}, {"B", entry("B", 2)}}));
  EXPECT_EQ(files(dir.path()), before);
}

TEST_P(PeekTest, ReadsTheOtherFormatInsteadOfConvertingIt) {
  // The manifest is written in the format that is not requested; e.g. the "jsonl" run records a
  // sqlite database.
  const std::string other = GetParam() == "jsonl" ? "sqlite" : "jsonl";
  record(dir.path(), other, {entry("A", 1)});
  const auto before = files(dir.path());
  auto entries = PeekEntries(Default, dir.path(), GetParam());
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(*entries, (EntryMap{{"A", entry("A", 1)}}));
  // Unchanged files show that the peek read the other format where it was and did not convert it.
  EXPECT_EQ(files(dir.path()), before);
}

TEST_P(PeekTest, NoManifestIsEmptyAndCreatesNothing) {
  // The "new" subdirectory does not exist, and the peek must not create it on the way.
  auto entries = PeekEntries(Default, dir / "new", GetParam());
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_TRUE(entries->empty());
  EXPECT_FALSE(dir.exists("new"));
}

INSTANTIATE_TEST_SUITE_P(Formats, PeekTest, ::testing::Values("jsonl", "sqlite"));

TEST(PeekEntries, UnknownFormatIsAnError) {
  ScratchDir dir;
  auto entries = PeekEntries(Default, dir.path(), "xml");
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().message, "unknown manifest format \"xml\" (use jsonl or sqlite)");
}

TEST(SqliteReadOnly, SeesWhatAnOpenWriterCommittedAndLeavesItsFilesAlone) {
  ScratchDir dir;
  auto opened = Default.Open(dir.path(), "sqlite");
  ASSERT_TRUE(opened);
  std::shared_ptr<Manifest> writer = *opened;
  ASSERT_TRUE(writer->OpenAppend());
  writer->AddEntry(entry("A", 1));
  writer->AddEntry(entry("B", 2));
  // The writer has not checkpointed, so the rows exist only in the WAL; a reader that ignored the
  // WAL would find no rows.
  ASSERT_TRUE(dir.exists("downloads.db-wal")) << "the rows sit in the write-ahead log";
  const std::string db = dir.read("downloads.db");
  const std::string wal = dir.read("downloads.db-wal");

  auto entries = sqlite::ReadEntriesReadOnly(dir / "downloads.db");
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(entries->size(), 2u);
  // Both files are compared byte for byte: the reader must neither checkpoint the WAL into the
  // database nor truncate the WAL.
  EXPECT_EQ(dir.read("downloads.db"), db);
  EXPECT_EQ(dir.read("downloads.db-wal"), wal);
  // The writer stays open through the read so that its WAL is live while the reader runs.
  writer->Close();
}

TEST(SqliteReadOnly, RollbackJournalDatabaseKeepsItsModeAndGainsNoFile) {
  ScratchDir scratch;
  // Characters that mean something in a database URI.
  const std::string dir = scratch / "a?b#c%20d";
  ASSERT_TRUE(fs::mkdirAll(dir, 0755));
  const std::string path = dir + "/downloads.db";
  // A plain connection creates a database in the default rollback-journal mode, with the current
  // seven columns and one row.
  exec(path,
       "CREATE TABLE downloads (id TEXT PRIMARY KEY, filename TEXT NOT NULL DEFAULT '', path TEXT NOT NULL DEFAULT '',"
       " size INTEGER NOT NULL DEFAULT 0, cloud TEXT NOT NULL DEFAULT '', checksum TEXT NOT NULL DEFAULT '',"
       " exported INTEGER NOT NULL DEFAULT 0);"
       "INSERT INTO downloads VALUES ('A', 'A.jpg', 'A.jpg', 1, 'local', '', 7);");
  const auto before = files(dir);
  auto entries = sqlite::ReadEntriesReadOnly(path);
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(*entries, (EntryMap{{"A", entry("A", 1)}}));
  // Comparing every file catches both a change to the database bytes and any new -wal, -shm or
  // -journal file beside it.
  EXPECT_EQ(files(dir), before);
}

TEST(SqliteReadOnly, DatabasesWithoutTheCurrentTableReadAsEmpty) {
  ScratchDir dir;
  // This table predates the path and checksum columns.
  const std::string old = dir / "old/downloads.db";
  ASSERT_TRUE(fs::mkdirAll(dir / "old", 0755));
  exec(old,
       "CREATE TABLE downloads (id TEXT PRIMARY KEY, filename TEXT, size INTEGER, cloud TEXT, exported INTEGER);"
       "INSERT INTO downloads VALUES ('A', 'A.jpg', 1, 'local', 7);");
  const std::string none = dir / "none/downloads.db";
  ASSERT_TRUE(fs::mkdirAll(dir / "none", 0755));
  // This database has no downloads table at all.
  exec(none, "CREATE TABLE other (x);");
  for (const std::string& path : {old, none}) {
    const auto before = files(paths::dir(path));
    auto entries = sqlite::ReadEntriesReadOnly(path);
    ASSERT_TRUE(entries) << entries.error().message;
    EXPECT_TRUE(entries->empty()) << path;
    EXPECT_EQ(files(paths::dir(path)), before);
  }
}

}  // namespace
}  // namespace keepframe::manifest
