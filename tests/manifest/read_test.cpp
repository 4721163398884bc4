/*
 * Tests that reading a manifest through an injected file system never changes the backup.
 * ReadManifest returns a reading (the entries plus a count of unreadable ones), the format it
 * actually found and the file's path. The helpers match the peek tests, and there are added
 * helpers to damage database blocks, build many entries and run code in a forked child that ends
 * with _exit, as a killed writer would. The cases cover the requested format and the other one, a
 * missing manifest and an unknown name. They also cover the sqlite read-only reader with a live
 * WAL writer, a rollback journal, an old schema, a hot journal, writers killed at each step, and
 * damage that must be counted or refused.
 */
#include "manifest/read.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "base/fs.h"
#include "base/paths.h"
#include "manifest/open.h"
#include "manifest/sqlite/read_only.h"
#include "support/case_name.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

using testing::ScratchDir;

// Filename and path both take the id plus ".jpg"; e.g. entry("B", 2) is {"B", "B.jpg", "B.jpg", 2,
// "local", "", 7}.
Entry entry(const std::string& id, int64_t size) { return Entry{id, id + ".jpg", id + ".jpg", size, "local", "", 7}; }

// Every file of the directory with its bytes.
std::map<std::string, std::string> files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    auto content = fs::readFile(item.path().string());
    out[item.path().filename().string()] = content ? *content : "<unreadable>";
  }
  return out;
}

void record(const std::string& dir, const Format& format, const std::vector<Entry>& entries) {
  // Writes through the real file system, so the reads below see ordinary files on disk.
  auto opened = Default.Open(testing::realFs(), dir, format);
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
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class ReadTest : public ::testing::TestWithParam<std::string> {
 protected:
  ScratchDir dir;
};

TEST_P(ReadTest, ReadsTheRequestedManifestWithoutChangingAFile) {
  record(dir.path(), GetParam(), {entry("A", 1), entry("B", 2)});
  const auto before = files(dir.path());
  // The last argument is the integrity-check flag, as the hot-journal test names it.
  auto m = ReadManifest(testing::realFs(), Default, dir.path(), GetParam(), true);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->reading.entries(), (EntryMap{{"A", entry("A", 1)}, {"B", entry("B", 2)}}));
  EXPECT_EQ(m->format, GetParam());
  // A freshly recorded manifest has no damaged entry to count.
  EXPECT_EQ(m->reading.unreadable, 0);
  EXPECT_EQ(files(dir.path()), before);
}

TEST_P(ReadTest, ReadsTheOtherFormatInsteadOfConvertingIt) {
  const std::string other = GetParam() == "jsonl" ? "sqlite" : "jsonl";
  record(dir.path(), other, {entry("A", 1)});
  const auto before = files(dir.path());
  auto m = ReadManifest(testing::realFs(), Default, dir.path(), GetParam(), true);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->reading.entries(), (EntryMap{{"A", entry("A", 1)}}));
  // The format field reports what was found on disk, not what was asked for.
  EXPECT_EQ(m->format, other);
  EXPECT_EQ(files(dir.path()), before);
}

TEST_P(ReadTest, NoManifestIsEmptyAndCreatesNothing) {
  auto m = ReadManifest(testing::realFs(), Default, dir / "new", GetParam(), true);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_TRUE(m->reading.entries().empty());
  // No manifest leaves the format unset as well as the entries empty.
  EXPECT_FALSE(m->format);
  EXPECT_FALSE(dir.exists("new"));
}

// ParamAsName names each instance after its format string.
INSTANTIATE_TEST_SUITE_P(Formats, ReadTest, ::testing::Values("jsonl", "sqlite"), testing::ParamAsName());

TEST(ReadManifest, UnknownFormatIsAnError) {
  ScratchDir dir;
  // The unknown name is refused before anything is read, with the integrity check off.
  auto entries = ReadManifest(testing::realFs(), Default, dir.path(), "xml", false);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().message, "unknown manifest format \"xml\" (use jsonl or sqlite)");
}

TEST(SqliteReadOnly, SeesWhatAnOpenWriterCommittedAndLeavesItsFilesAlone) {
  ScratchDir dir;
  auto opened = Default.Open(testing::realFs(), dir.path(), "sqlite");
  ASSERT_TRUE(opened);
  std::shared_ptr<Manifest> writer = *opened;
  ASSERT_TRUE(writer->OpenAppend());
  writer->AddEntry(entry("A", 1));
  writer->AddEntry(entry("B", 2));
  ASSERT_TRUE(dir.exists("downloads.db-wal")) << "the rows sit in the write-ahead log";
  const std::string db = dir.read("downloads.db");
  const std::string wal = dir.read("downloads.db-wal");

  // The second argument is the integrity-check flag; the WAL rows must still be seen with the
  // check on.
  auto entries = sqlite::ReadEntriesReadOnly(dir / "downloads.db", true);
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(entries->entries().size(), 2u);
  EXPECT_EQ(dir.read("downloads.db"), db);
  EXPECT_EQ(dir.read("downloads.db-wal"), wal);
  writer->Close();
}

TEST(SqliteReadOnly, RollbackJournalDatabaseKeepsItsModeAndGainsNoFile) {
  ScratchDir scratch;
  // Characters that mean something in a database URI.
  const std::string dir = scratch / "a?b#c%20d";
  ASSERT_TRUE(fs::mkdirAll(dir, 0755));
  const std::string path = dir + "/downloads.db";
  exec(path,
       "CREATE TABLE downloads (id TEXT PRIMARY KEY, filename TEXT NOT NULL DEFAULT '', path TEXT NOT NULL DEFAULT '',"
       " size INTEGER NOT NULL DEFAULT 0, cloud TEXT NOT NULL DEFAULT '', checksum TEXT NOT NULL DEFAULT '',"
       " exported INTEGER NOT NULL DEFAULT 0);"
       "INSERT INTO downloads VALUES ('A', 'A.jpg', 'A.jpg', 1, 'local', '', 7);");
  const auto before = files(dir);
  auto entries = sqlite::ReadEntriesReadOnly(path, true);
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(entries->entries(), (EntryMap{{"A", entry("A", 1)}}));
  EXPECT_EQ(files(dir), before);
}

// A table from before the path and checksum columns still records what
// was exported: reading it as empty would have cleanup remove every file.
TEST(SqliteReadOnly, AnOldTableReadsItsRowsAndNoTableReadsAsEmpty) {
  ScratchDir dir;
  const std::string old = dir / "old/downloads.db";
  ASSERT_TRUE(fs::mkdirAll(dir / "old", 0755));
  exec(old,
       "CREATE TABLE downloads (id TEXT PRIMARY KEY, filename TEXT, size INTEGER, cloud TEXT, exported INTEGER);"
       "INSERT INTO downloads VALUES ('A', 'A.jpg', 1, 'local', 7);");
  const std::string none = dir / "none/downloads.db";
  ASSERT_TRUE(fs::mkdirAll(dir / "none", 0755));
  exec(none, "CREATE TABLE other (x);");
  // The old table's row is expected to come back as entry("A", 1): its path taken from the
  // filename "A.jpg" and an empty checksum. The table-less database yields an empty map.
  const std::pair<std::string, EntryMap> cases[] = {{old, EntryMap{{"A", entry("A", 1)}}}, {none, EntryMap{}}};
  for (const auto& [path, expected] : cases) {
    const auto before = files(paths::dir(path));
    auto entries = sqlite::ReadEntriesReadOnly(path, true);
    ASSERT_TRUE(entries) << entries.error().message;
    EXPECT_EQ(entries->entries(), expected) << path;
    EXPECT_EQ(files(paths::dir(path)), before);
  }
}

// Overwrites the middle third of the file's pages with garbage, as a bad
// disk block or a torn copy would.
void damagePages(const std::string& path) {
  auto content = fs::readFile(path);
  ASSERT_TRUE(content);
  std::string bytes = *content;
  // Counts whole 1024-byte blocks; e.g. a 30-block file gets blocks 10 through 19 overwritten.
  const size_t pages = bytes.size() / 1024;
  // At least nine blocks keeps the first three untouched and the damaged range non-empty; with
  // nine, blocks 3 to 5 are overwritten.
  ASSERT_GE(pages, 9u) << "too few pages to damage the middle";
  for (size_t page = pages / 3; page < 2 * pages / 3; ++page) {
    // Each byte of a damaged block gets the same fill value.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * 1024), 1024, '\xA5');
  }
  // Writes the damaged bytes back over the database file with mode 0644.
  ASSERT_TRUE(fs::writeFile(path, bytes, 0644));
}

std::vector<Entry> manyEntries(int count) {
  std::vector<Entry> out;
  // Ids run from "asset-1000" with sizes from 1; e.g. count 3 gives asset-1000/1, asset-1001/2,
  // asset-1002/3.
  for (int i = 0; i < count; ++i) out.push_back(entry("asset-" + std::to_string(1000 + i), i + 1));
  return out;
}

// Runs `body` in a child process that ends there, as a killed writer would:
// no destructor, no close.
void inKilledChild(const std::function<void()>& body) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    body();
    // _exit skips destructors, atexit handlers and stdio flushing, so nothing the body opened gets
    // closed.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Only exit status 0 counts, so a body that bails out with _exit(1) fails the test in the
  // parent.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A writer killed inside a transaction on a rollback-journal database leaves
// a hot journal and pages of the transaction in the file. Reading rolls it
// back in a private copy: the committed rows, and no byte of the backup
// changed (a reader may have no write access at all).
TEST(SqliteReadOnly, AHotJournalIsRolledBackWithoutWritingTheBackup) {
  ScratchDir dir;
  record(dir.path(), "sqlite", {entry("A", 1), entry("B", 2)});
  const std::string path = dir / "downloads.db";
  // Switches the database from its write-ahead log to a rollback journal, so the unfinished
  // transaction below leaves a -journal file.
  exec(path, "PRAGMA journal_mode=DELETE");
  inKilledChild([&] {
    ::sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // A small cache, so the transaction's pages spill into the file.
    sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN; DELETE FROM downloads WHERE id = 'A'", nullptr, nullptr, nullptr);
    // Four hundred rows with 200-byte filenames change far more pages than a two-page cache holds.
    // The transaction is never committed before the child exits.
    for (int i = 0; i < 400; ++i) {
      const std::string sql = "INSERT INTO downloads (id, filename, path) VALUES ('x" + std::to_string(i) + "', '" +
                              std::string(200, 'f') + "', '')";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
  });
  // Without a hot journal the reads below would prove nothing about rolling one back.
  ASSERT_TRUE(dir.exists("downloads.db-journal")) << "no hot journal to read past";
  const auto before = files(dir.path());

  // Both read paths, with and without the integrity check, must roll back the same way.
  for (bool checkIntegrity : {false, true}) {
    auto m = ReadManifest(testing::realFs(), Default, dir.path(), "sqlite", checkIntegrity);
    ASSERT_TRUE(m) << m.error().message;
    // Both A and B are back: the uncommitted delete of A and the inserted rows are not visible.
    EXPECT_EQ(m->reading.entries(), (EntryMap{{"A", entry("A", 1)}, {"B", entry("B", 2)}}));
    EXPECT_EQ(files(dir.path()), before);
  }
}

// A writer killed at any point leaves no rollback journal behind (it never
// switches journal modes), and a reader sees every committed entry without
// changing a file.
TEST(SqliteReadOnly, AWriterKilledAtAnyPointLeavesWhatItCommittedReadable) {
  struct Case {
    std::string killedAfter;
    EntryMap committed;
  };
  // "first entry" already expects A, so each AddEntry must be readable without waiting for Save;
  // "close" adds nothing over "save".
  const Case cases[] = {
      {"open", {}},
      {"first entry", {{"A", entry("A", 1)}}},
      {"save", {{"A", entry("A", 1)}, {"B", entry("B", 2)}}},
      {"close", {{"A", entry("A", 1)}, {"B", entry("B", 2)}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Records an empty manifest first, so the child opens an existing database.
    record(dir.path(), "sqlite", {});
    inKilledChild([&] {
      auto opened = Default.Open(testing::realFs(), dir.path(), "sqlite");
      // A failed open exits with status 1, which fails the case in the parent instead of reading
      // an empty directory.
      if (!opened || !(*opened)->OpenAppend()) _exit(1);
      std::shared_ptr<Manifest> m = *opened;
      if (c.killedAfter == "open") _exit(0);
      m->AddEntry(entry("A", 1));
      if (c.killedAfter == "first entry") _exit(0);
      m->AddEntry(entry("B", 2));
      if (!m->Save()) _exit(1);
      if (c.killedAfter == "save") _exit(0);
      m->Close();
    });
    EXPECT_FALSE(dir.exists("downloads.db-journal")) << c.killedAfter;
    const auto before = files(dir.path());
    auto m = ReadManifest(testing::realFs(), Default, dir.path(), "sqlite", true);
    ASSERT_TRUE(m) << c.killedAfter << ": " << m.error().message;
    EXPECT_EQ(m->reading.entries(), c.committed) << c.killedAfter;
    EXPECT_EQ(files(dir.path()), before) << c.killedAfter;
  }
}

// Damage is counted or refused, never read as a smaller manifest.
TEST(ReadManifest, DamageIsCountedOrAnError) {
  struct Case {
    std::string name;
    Format format;
    std::function<void(const ScratchDir&)> damage;
    bool checkIntegrity;
    int64_t unreadable;   // when it reads
    size_t entries;       // when it reads
    std::string error;    // when it must not read: the start of the message
  };
  const Case cases[] = {
      {"jsonl line", "jsonl",
       [](const ScratchDir& d) {
         record(d.path(), "jsonl", {entry("A", 1), entry("B", 2)});
         // Appends a line cut off mid-object: the case expects 1 unreadable entry and the 2 good
         // ones kept.
         d.write("downloads.jsonl", d.read("downloads.jsonl") + "{\"id\":\"C\",\"filename\":\n");
       },
       false, 1, 2, ""},
      {"sqlite row", "sqlite",
       [](const ScratchDir& d) {
         record(d.path(), "sqlite", {entry("A", 1), entry("B", 2)});
         // A row with text in the size column is expected to be counted as one unreadable entry,
         // not to refuse the whole file.
         exec(d / "downloads.db",
              "INSERT INTO downloads (id, filename, path, size, cloud, checksum, exported) "
              "VALUES ('C', 'c.jpg', '', 'big', 'local', '', 1)");
       },
       false, 1, 2, ""},
      {"sqlite pages, checked", "sqlite",
       [](const ScratchDir& d) {
         // Three hundred entries make the file large enough for damagePages to accept.
         record(d.path(), "sqlite", manyEntries(300));
         damagePages(d / "downloads.db");
       },
       true, 0, 0, "downloads.db is damaged: "},
      {"sqlite pages, scanned", "sqlite",
       [](const ScratchDir& d) {
         record(d.path(), "sqlite", manyEntries(300));
         damagePages(d / "downloads.db");
       },
       false, 0, 0, "read downloads.db: "},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    c.damage(dir);
    auto m = ReadManifest(testing::realFs(), Default, dir.path(), c.format, c.checkIntegrity);
    if (!c.error.empty()) {
      // On an unexpected success, the failure reports how many entries came back.
      ASSERT_FALSE(m) << c.name << ": read " << m->reading.entries().size() << " entries";
      // Only the prefix of the message is fixed by the case.
      EXPECT_TRUE(m.error().message.starts_with(c.error)) << c.name << ": " << m.error().message;
      continue;
    }
    ASSERT_TRUE(m) << c.name << ": " << m.error().message;
    EXPECT_EQ(m->reading.unreadable, c.unreadable) << c.name;
    EXPECT_EQ(m->reading.entries().size(), c.entries) << c.name;
  }
}

}  // namespace
}  // namespace keepframe::manifest
