/*
 * Drives the SQLite-backed manifest store through Load, OpenAppend, adding, lookup, Save and
 * Close, then checks the database file it leaves with Peek, a second sqlite3 handle. A store
 * records and answers only between OpenAppend and Close; before and after that, lookups find
 * nothing and adds are dropped. OpenAppend creates the table, runs one ALTER TABLE per newer
 * column and creates the index, in that order. The hooks execFunc and openFunc replace statement
 * execution and database opening so failures can be injected. The Adapter tests cover the log
 * writer that fills a logs table and the format's name, aliases and file path.
 */
#include "manifest/sqlite/store.h"

#include <gtest/gtest.h>

#include <map>
#include <sqlite3.h>

#include "base/fs.h"
#include "manifest/sqlite/adapter.h"
#include "manifest/sqlite/connection.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest::sqlite {
namespace {

using testing::ScratchDir;

// A second, independent handle for looking at what the store wrote.
class Peek {
 public:
  // sqlite3_open creates the file when it is missing, so a Peek can also set up an old database
  // before the store ever opens it.
  explicit Peek(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
  ~Peek() { sqlite3_close(db_); }

  // The rows of `sql`, each column as text ("NULL" for null), joined with "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    // A length of -1 makes SQLite read the statement up to its terminating nul.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += "|";
        // sqlite3_column_text gives null for SQL NULL and text for numbers, so an integer column
        // reads as its digits, for example "1024".
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row += text ? text : "NULL";
      }
      out.push_back(row);
    }
    // Finalizing releases the statement, so the destructor's close does not find statements still
    // open.
    sqlite3_finalize(stmt);
    return out;
  }

  void exec(const std::string& sql) {
    // Failures report SQLite's message, which makes a broken setup statement easy to see in a
    // test's output.
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

 private:
  ::sqlite3* db_ = nullptr;
};

class SqliteStore : public ::testing::Test {
 protected:
  ScratchDir dir;
};

// (Loading where no backup is: tests/manifest/store_backends_test.cpp.)
TEST_F(SqliteStore, AnEntryAddedBeforeOpenAppendIsNotKept) {
  // Nothing is created on disk until OpenAppend; the final check shows that even Close leaves no
  // directory behind.
  auto store = Load(dir / "out");
  store->AddEntry({"A", "a.jpg", "", 1, "local", "", 1});
  EXPECT_FALSE(store->Has("A"));
  EXPECT_TRUE(store->Entries().empty());
  store->Close();
  EXPECT_FALSE(dir.exists("out"));
}

TEST_F(SqliteStore, OpenAppendCreatesTheSchemaAsWritten) {
  auto store = Load(dir / "a/b");
  ASSERT_TRUE(store->OpenAppend());
  // A second OpenAppend on an already open store must also succeed.
  ASSERT_TRUE(store->OpenAppend());
  store->Close();
  // Once closed, the write-ahead log file is gone and only the database file remains.
  EXPECT_FALSE(dir.exists("a/b/downloads.db-wal"));
  Peek peek(dir / "a/b/downloads.db");
  // The stored table SQL shows the three newer columns appended after the original closing line,
  // which is how SQLite records columns added by ALTER TABLE; the automatic index that backs the
  // primary key has no SQL and reads as NULL.
  EXPECT_EQ(peek.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"),
            (std::vector<std::string>{
                "table|downloads|CREATE TABLE downloads (\n\t\tid TEXT PRIMARY KEY,\n\t\tfilename TEXT NOT NULL "
                "DEFAULT '',\n\t\tpath TEXT NOT NULL DEFAULT '',\n\t\tsize INTEGER NOT NULL DEFAULT 0,\n\t\tcloud "
                "TEXT NOT NULL DEFAULT '',\n\t\tchecksum TEXT NOT NULL DEFAULT '',\n\t\texported INTEGER NOT NULL "
                "DEFAULT 0\n\t, source_size INTEGER NOT NULL DEFAULT 0, source_mtime INTEGER NOT NULL DEFAULT 0, "
                "extra_files TEXT NOT NULL DEFAULT '')",
                "index|idx_downloads_id|CREATE INDEX idx_downloads_id ON downloads(id)",
                "index|sqlite_autoindex_downloads_1|NULL",
            }));
  // Closed, the database keeps its write-ahead log mode (switching back at
  // close could leave a hot journal if killed), and the log is gone.
  EXPECT_EQ(peek.rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // The store's page size of 1024 is expected to persist in the file.
  EXPECT_EQ(peek.rows("PRAGMA page_size"), std::vector<std::string>{"1024"});
}

TEST_F(SqliteStore, WritesThroughAWriteAheadLogWhileOpen) {
  auto store = Load(dir.path());
  ASSERT_TRUE(store->OpenAppend());
  store->AddEntry({"A", "a.jpg", "", 1, "local", "", 1});
  // While the store is open, its write has gone to the log file beside the database.
  EXPECT_TRUE(dir.exists("downloads.db-wal"));
  store->Close();
  EXPECT_FALSE(dir.exists("downloads.db-wal"));
}

TEST_F(SqliteStore, RecordsReplacesAndReadsBack) {
  auto store = Load(dir.path());
  ASSERT_TRUE(store->OpenAppend());
  store->AddEntry({"A", "a.jpg", "", 1, "local", "", 10});
  // B checks values at the edges: a size of 2^40, a negative exported time, a 64-character
  // checksum, and "&" in its name and path.
  store->AddEntry({"B", "b & c.jpg", "x/b & c.jpg", 1LL << 40, "cloud", std::string(64, 'e'), -3});
  // Adding A again replaces the earlier A instead of adding a second row.
  store->AddEntry({"A", "a2.jpg", "y/a2.jpg", 2, "local", "ab", 20});
  // Add, given no path or checksum, is expected to fall back to the filename for the path and
  // leave the checksum empty.
  store->Add("C", "c.jpg", 3, "local");
  EXPECT_TRUE(store->Has("A"));
  EXPECT_FALSE(store->Has("Z"));
  EntryMap entries = store->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["A"], (Entry{"A", "a2.jpg", "y/a2.jpg", 2, "local", "ab", 20}));
  EXPECT_EQ(entries["B"], (Entry{"B", "b & c.jpg", "x/b & c.jpg", 1LL << 40, "cloud", std::string(64, 'e'), -3}));
  EXPECT_EQ(entries["C"].Path, "c.jpg");
  ASSERT_TRUE(store->Save());
  store->Close();
  // After Close the store answers nothing, even for ids that are still in the file.
  EXPECT_FALSE(store->Has("A"));

  Peek peek(dir / "downloads.db");
  // typeof shows that an empty checksum is stored as empty text, not NULL.
  EXPECT_EQ(peek.rows("SELECT id, path, checksum, typeof(checksum) FROM downloads ORDER BY id"),
            (std::vector<std::string>{"A|y/a2.jpg|ab|text", "B|x/b & c.jpg|" + std::string(64, 'e') + "|text",
                                      "C|c.jpg||text"}));
}

TEST_F(SqliteStore, OldDatabaseGainsTheNewerColumns) {
  {
    Peek peek(dir / "downloads.db");
    // This old table lacks path and checksum as well as the source columns.
    peek.exec("CREATE TABLE downloads (id TEXT PRIMARY KEY, filename TEXT NOT NULL DEFAULT '', "
              "size INTEGER NOT NULL DEFAULT 0, cloud TEXT NOT NULL DEFAULT '', exported INTEGER NOT NULL DEFAULT 0)");
    peek.exec("INSERT INTO downloads VALUES ('old', 'o.jpg', 5, 'local', 7)");
  }
  auto store = Load(dir.path());
  ASSERT_TRUE(store->OpenAppend());
  // With no path column, the path read back falls back to the filename "o.jpg".
  EXPECT_EQ(store->Entries(), (EntryMap{{"old", {"old", "o.jpg", "o.jpg", 5, "local", "", 7}}}));
  store->Close();
  // Running the ALTER TABLE statements again fails on columns that already exist; OpenAppend
  // ignores those failures, as the schema-failure test also shows.
  ASSERT_TRUE(store->OpenAppend());  // the repeated ALTER TABLE statements change nothing
  store->Close();
  Peek peek(dir / "downloads.db");
  // The added columns come after the old ones in the order path, checksum, source_size,
  // source_mtime, extra_files, holding their defaults '', '', 0, 0, ''.
  EXPECT_EQ(peek.rows("SELECT * FROM downloads"), std::vector<std::string>{"old|o.jpg|5|local|7|||0|0|"});
}

TEST_F(SqliteStore, EntriesSkipsRowsThatDoNotFit) {
  auto store = Load(dir.path());
  ASSERT_TRUE(store->OpenAppend());
  store->Close();
  {
    Peek peek(dir / "downloads.db");
    const std::string insert = "INSERT INTO downloads (id, filename, path, size, cloud, checksum, exported) VALUES ";
    peek.exec(insert + "('ok', 'a', '', 1, 'local', '', 2)");
    peek.exec(insert + "('textsize', 'b', '', 'big', 'local', '', 2)");
    // SQLite's column affinity turns the text '42' into the integer 42 and 2.0 into 2, so this row
    // fits; the 1.5 size stays a real number and is skipped.
    peek.exec(insert + "('numtext', 'c', '', '42', 'local', '', 2.0)");
    peek.exec(insert + "('halfsize', 'd', '', 1.5, 'local', '', 2)");
    // A TEXT PRIMARY KEY column in SQLite accepts NULL, so a row with no id can exist and must be
    // skipped.
    peek.exec(insert + "(NULL, 'e', '', 1, 'local', '', 2)");
    // A text source_size is enough to drop a row even when every other column fits.
    peek.exec("INSERT INTO downloads VALUES ('textsource', 'f', '', 1, 'local', '', 2, 'big', 0, '')");
  }
  ASSERT_TRUE(store->OpenAppend());
  EXPECT_EQ(store->Entries(), (EntryMap{{"ok", {"ok", "a", "a", 1, "local", "", 2}},
                                        {"numtext", {"numtext", "c", "c", 42, "local", "", 2}}}));
  store->Close();
}

// The rows a database holds when it opens, and those recorded since, are
// answered from the store's index; rows that do not fit an entry are not
// recorded assets.
TEST_F(SqliteStore, IndexAnswersForRowsReadAtOpenAndRecordedSince) {
  auto store = Load(dir.path());
  ASSERT_TRUE(store->OpenAppend());
  store->Close();
  {
    Peek peek(dir / "downloads.db");
    peek.exec("INSERT INTO downloads VALUES ('old', 'o.jpg', 'A/o.jpg', 11, 'local', '', 2, 101, 1001, '')");
    peek.exec("INSERT INTO downloads VALUES ('pair', 'p.jpg', 'A/p.jpg', 12, 'local', '', 3, 102, 1002, "
              "'[{\"path\":\"A/p.mov\",\"size\":7}]')");
    peek.exec("INSERT INTO downloads VALUES ('bad', 'b.jpg', '', 'big', 'local', '', 2, 0, 0, '')");
  }
  // Rows written behind the store's back are not visible until OpenAppend reads them into the
  // index.
  EXPECT_FALSE(store->Has("old"));  // not open: nothing is recorded
  EXPECT_EQ(store->Count(), 0u);
  ASSERT_TRUE(store->OpenAppend());
  store->AddEntry({"new", "n.jpg", "", 13, "local", "", 4, 103, 1003});
  store->AddEntry({"old", "o2.jpg", "B/o2.jpg", 14, "local", "", 5, 104, 1004});
  // The count is 3 because old and pair come from disk, bad is left out, new is added, and the
  // second "old" replaces the first.
  EXPECT_EQ(store->Count(), 3u);
  EXPECT_TRUE(store->Has("pair"));
  EXPECT_FALSE(store->Has("bad"));
  EXPECT_FALSE(store->Has("absent"));
  auto pair = store->Summary("pair");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->SourceSize, 102);
  EXPECT_EQ(pair->SourceMtime, 1002);
  // PathHash is hashPath of the stored path; "new" has an empty path, so its hash is taken from
  // the filename "n.jpg".
  EXPECT_EQ(pair->PathHash, hashPath("A/p.jpg"));
  EXPECT_EQ(pair->Size, 12);
  // HasExtraFiles is true here because pair's extra_files column is not empty.
  EXPECT_TRUE(pair->HasExtraFiles);
  auto replaced = store->Summary("old");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->PathHash, hashPath("B/o2.jpg"));
  EXPECT_EQ(replaced->Size, 14);
  EXPECT_FALSE(replaced->HasExtraFiles);
  EXPECT_EQ(store->Summary("new")->PathHash, hashPath("n.jpg"));
  std::map<std::string, int64_t> walked;
  // ForEach visits each indexed entry once; the map collects the sizes, so the replaced "old"
  // shows 14 and not 11.
  store->ForEach([&walked](const Entry& e) { walked[e.ID] = e.Size; });
  EXPECT_EQ(walked, (std::map<std::string, int64_t>{{"new", 13}, {"old", 14}, {"pair", 12}}));
  store->Close();
  EXPECT_FALSE(store->Has("new"));
}

TEST_F(SqliteStore, SchemaFailuresCloseAndReport) {
  struct Case {
    std::string failing;  // statement prefix that fails
    std::string message;
  };
  const Case cases[] = {
      {"CREATE TABLE", "create table: disk on fire"},
      {"CREATE INDEX", "create index: disk on fire"},
      {"ALTER TABLE", ""},  // ignored
  };
  for (const Case& c : cases) {
    auto store = Load(dir.path());
    std::vector<std::string> run;
    store->execFunc = [&](::sqlite3* db, const std::string& statement) -> Result<void> {
      // This keeps the statement up to its second space, for example "CREATE TABLE downloads (..."
      // becomes "CREATE TABLE".
      run.push_back(statement.substr(0, statement.find(' ', statement.find(' ') + 1)));
      if (statement.starts_with(c.failing)) return Error{"disk on fire"};
      // Every statement that is not being failed runs for real, so the later statements still find
      // the table.
      return execStatement(db, statement);
    };
    auto r = store->OpenAppend();
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      // The order is one CREATE TABLE, five ALTER TABLE statements, one for each newer column, and
      // CREATE INDEX last; a failing ALTER does not stop the rest.
      EXPECT_EQ(run, (std::vector<std::string>{"CREATE TABLE", "ALTER TABLE", "ALTER TABLE", "ALTER TABLE",
                                               "ALTER TABLE", "ALTER TABLE", "CREATE INDEX"}));
      EXPECT_NE(store->connection(), nullptr);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.message);
      // A failed CREATE closes the connection and the message carries the stage as a prefix, so
      // the store is left closed and answers nothing.
      EXPECT_EQ(store->connection(), nullptr);
      EXPECT_FALSE(store->Has("x"));
    }
    store->Close();
  }
}

TEST_F(SqliteStore, TheStoresOpenerIsUsedAndItsFailureWrapped) {
  std::vector<std::string> calls;
  auto store = Load(dir.path());
  store->openFunc = [&](const std::string& driver, const std::string& source) -> Result<::sqlite3*> {
    calls.push_back(driver + " " + source);
    return Error{"no driver today"};
  };
  auto r = store->OpenAppend();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open sqlite: no driver today");
  // The opener is called once, with driver "sqlite" and the full path to downloads.db, and its
  // error comes back prefixed with "open sqlite: ".
  EXPECT_EQ(calls, std::vector<std::string>{"sqlite " + (dir / "downloads.db")});
}

TEST_F(SqliteStore, NotADatabaseFailsAtCreateTable) {
  // Opening the file still succeeds; SQLite reads the file's header only when the first statement
  // runs, so the failure comes from CREATE TABLE.
  dir.write("downloads.db", std::string(4096, 'x'));
  auto r = Load(dir.path())->OpenAppend();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "create table: file is not a database");
}

TEST_F(SqliteStore, LogWriterFillsTheLogsTable) {
  Adapter adapter;
  auto store = Load(dir.path());
  ASSERT_TRUE(store->OpenAppend());
  auto writer = adapter.OpenLogWriter(testing::realFs(), store.get(), dir.path());
  ASSERT_TRUE(writer) << writer.error().message;
  (*writer)->Log({.Timestamp = 5, .Level = "info", .Event = "run_start"});
  (*writer)->Log({.Timestamp = 6, .Level = "info", .Event = "export_ok", .AssetID = "A", .Album = "Trip",
                  .Filename = "a.jpg", .Size = 9, .Cloud = "local", .DurationMs = 12, .Message = "m"});
  (*writer)->Close();
  (*writer)->Log({.Timestamp = 7, .Level = "info", .Event = "after_writer_close"});
  store->Close();
  (*writer)->Log({.Timestamp = 8, .Level = "info", .Event = "after_store_close"});
  EXPECT_FALSE(dir.exists("export.log"));

  Peek peek(dir / "downloads.db");
  EXPECT_EQ(peek.rows("SELECT * FROM logs ORDER BY id"),
            (std::vector<std::string>{"1|5|info|run_start||||0||0|", "2|6|info|export_ok|A|Trip|a.jpg|9|local|12|m",
                                      "3|7|info|after_writer_close||||0||0|"}));
  // Fields left empty are stored as '' and 0, never NULL.
  EXPECT_EQ(peek.rows("SELECT count(*) FROM logs WHERE asset_id IS NULL OR size IS NULL"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(peek.rows("SELECT name FROM sqlite_master WHERE tbl_name = 'logs' AND name LIKE 'idx%' ORDER BY name"),
            (std::vector<std::string>{"idx_logs_event", "idx_logs_ts"}));
}

TEST_F(SqliteStore, WithoutAnOpenDatabaseEventsGoToExportLog) {
  Adapter adapter;
  auto store = Load(dir.path());
  // Both a null manifest and a store that was never opened lead the writer to export.log; the
  // second writer appends to the file, so it ends with two lines.
  for (Manifest* m : {static_cast<Manifest*>(nullptr), static_cast<Manifest*>(store.get())}) {
    auto writer = adapter.OpenLogWriter(testing::realFs(), m, dir.path());
    ASSERT_TRUE(writer);
    (*writer)->Log({.Timestamp = 1, .Level = "info", .Event = "e"});
    (*writer)->Close();
  }
  EXPECT_EQ(dir.read("export.log"),
                                        "{\"ts\":1,\"level\":\"info\",\"event\":\"e\"}\n"
                                        "{\"ts\":1,\"level\":\"info\",\"event\":\"e\"}\n");
  // Falling back to export.log does not create the database.
  EXPECT_FALSE(dir.exists("downloads.db"));
}

TEST(SqliteAdapter, Describes) {
  Adapter a;
  EXPECT_EQ(a.Format(), "sqlite");
  EXPECT_EQ(a.Aliases(), (std::vector<std::string>{"db", "sqlite3"}));
  EXPECT_EQ(a.Path("b"), "b/downloads.db");
  ScratchDir dir;
  EXPECT_FALSE(a.Exists(dir.path()));
  ASSERT_TRUE(fs::mkdirAll(dir / "downloads.db", 0755));
  // A directory named downloads.db does not count as an existing manifest.
  EXPECT_FALSE(a.Exists(dir.path()));
}

}  // namespace
}  // namespace keepframe::manifest::sqlite
