// The further files of an original (its other resources) recorded with its
// entry: the JSON-lines key "extra_files" and the SQLite column of that
// name keep them, conversion carries them, older manifests read as having
// none, and a damaged list makes the entry unreadable rather than shorter.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "manifest/extra_files.h"
#include "manifest/jsonl/line.h"
#include "manifest/jsonl/store.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "manifest/registry.h"
#include "manifest/sqlite/read_only.h"
#include "manifest/sqlite/store.h"
#include "support/case_name.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

using testing::ScratchDir;

// A Live Photo with a RAW and an adjustment file: one extra with a checksum,
// one without.
Entry livePhoto() {
  Entry e{"L", "IMG_1.HEIC", "Trips/IMG_1.HEIC", 5, "local", "", 1700000000};
  e.ExtraFiles = {{"Trips/IMG_1.MOV", 700, "ab01"}, {"Trips/IMG_1.AAE", 12, ""}};
  return e;
}

Entry plain() { return Entry{"P", "p.jpg", "p.jpg", 3, "local", "", 1700000000}; }

constexpr const char* kLivePhotoLine =
    "{\"id\":\"L\",\"filename\":\"IMG_1.HEIC\",\"path\":\"Trips/IMG_1.HEIC\",\"size\":5,\"cloud\":\"local\","
    "\"exported\":1700000000,\"extra_files\":[{\"path\":\"Trips/IMG_1.MOV\",\"size\":700,\"checksum\":\"ab01\"},"
    "{\"path\":\"Trips/IMG_1.AAE\",\"size\":12}]}\n";

TEST(ExtraFiles, JsonLinesCarryTheKeyOnlyWhenThereAreAny) {
  EXPECT_EQ(jsonl::encodeLine(livePhoto()), kLivePhotoLine);
  EXPECT_EQ(jsonl::encodeLine(plain()),
            "{\"id\":\"P\",\"filename\":\"p.jpg\",\"path\":\"p.jpg\",\"size\":3,\"cloud\":\"local\","
            "\"exported\":1700000000}\n");
}

// The stamp of the library file each was copied from is written only where
// it was recorded, so a line made before it reads and writes unchanged.
TEST(ExtraFiles, JsonLinesCarryEachSourceStampOnlyWhenRecorded) {
  Entry stamped = livePhoto();
  stamped.ExtraFiles[0].SourceSize = 701;
  stamped.ExtraFiles[0].SourceMtime = 1719828005;
  stamped.ExtraFiles[1].SourceMtime = 1719828006;
  const std::string line =
      "{\"id\":\"L\",\"filename\":\"IMG_1.HEIC\",\"path\":\"Trips/IMG_1.HEIC\",\"size\":5,\"cloud\":\"local\","
      "\"exported\":1700000000,\"extra_files\":[{\"path\":\"Trips/IMG_1.MOV\",\"size\":700,\"checksum\":\"ab01\","
      "\"source_size\":701,\"source_mtime\":1719828005},{\"path\":\"Trips/IMG_1.AAE\",\"size\":12,"
      "\"source_mtime\":1719828006}]}\n";
  EXPECT_EQ(jsonl::encodeLine(stamped), line);
  ScratchDir dir;
  dir.write("downloads.jsonl", line + kLivePhotoLine);
  auto store = jsonl::Load(testing::realFs(), dir.path());
  EXPECT_EQ(store->unreadable(), 0);
  EXPECT_EQ(store->Entries(), (EntryMap{{"L", livePhoto()}}));  // the later line, made before the stamps
  dir.write("downloads.jsonl", line);
  EXPECT_EQ(jsonl::Load(testing::realFs(), dir.path())->Entries(), (EntryMap{{"L", stamped}}));
}

TEST(ExtraFiles, JsonLinesReadTheListAndRefuseADamagedOne) {
  ScratchDir dir;
  const std::string good = kLivePhotoLine;
  const std::string prefix = "{\"id\":\"X\",\"filename\":\"x.jpg\",\"size\":1,\"cloud\":\"local\",\"exported\":1,";
  dir.write("downloads.jsonl", good +
                                   // Other lines in between must not leak their files into it.
                                   prefix + "\"extra_files\":null}\n" +
                                   prefix + "\"extra_files\":\"x.mov\"}\n" +
                                   prefix + "\"extra_files\":[{\"size\":3}]}\n" +
                                   prefix + "\"extra_files\":[{\"path\":\"x.mov\",\"size\":\"3\"}]}\n" +
                                   prefix + "\"extra_files\":[\"x.mov\"]}\n" + jsonl::encodeLine(plain()));
  auto store = jsonl::Load(testing::realFs(), dir.path());
  Entry x{"X", "x.jpg", "x.jpg", 1, "local", "", 1};
  EXPECT_EQ(store->Entries(), (EntryMap{{"L", livePhoto()}, {"X", x}, {"P", plain()}}));
  EXPECT_EQ(store->unreadable(), 4);
}

class ExtraFilesBackends : public ::testing::TestWithParam<std::string> {};

TEST_P(ExtraFilesBackends, RecordedFoundReplacedAndReadBack) {
  ScratchDir dir;
  Entry replaced = livePhoto();
  // With the stamp of the library file it was copied from.
  replaced.ExtraFiles = {{"Trips/IMG_1.DNG", 900, "", 901, 1719828005}};
  {
    auto opened = Default.Open(testing::realFs(), dir.path(), GetParam());
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->OpenAppend());
    (*opened)->AddEntry(livePhoto());
    (*opened)->AddEntry(plain());
    EXPECT_EQ((*opened)->Find("L"), livePhoto());
    EXPECT_EQ((*opened)->Find("P"), plain());
    // A later entry of the asset replaces its list too.
    (*opened)->AddEntry(replaced);
    EXPECT_EQ((*opened)->Find("L"), replaced);
    ASSERT_TRUE((*opened)->Save());
    (*opened)->Close();
  }
  auto read = ReadManifest(testing::realFs(), Default, dir.path(), GetParam(), true);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->reading.entries(), (EntryMap{{"L", replaced}, {"P", plain()}}));
  EXPECT_EQ(read->reading.unreadable, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExtraFilesBackends, ::testing::Values("jsonl", "sqlite"), testing::ParamAsName());

class ExtraFilesConversion : public ::testing::TestWithParam<std::pair<Format, Format>> {};

TEST_P(ExtraFilesConversion, CarriesTheList) {
  auto [from, to] = GetParam();
  ScratchDir dir;
  {
    auto source = (*Default.adapter(from))->Open(testing::realFs(), dir.path());
    ASSERT_TRUE(source);
    ASSERT_TRUE((*source)->OpenAppend());
    (*source)->AddEntry(livePhoto());
    (*source)->AddEntry(plain());
    ASSERT_TRUE((*source)->Save());
    (*source)->Close();
  }
  auto opened = Default.Open(testing::realFs(), dir.path(), to);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ((*opened)->Entries(), (EntryMap{{"L", livePhoto()}, {"P", plain()}}));
  (*opened)->Close();
  EXPECT_FALSE((*Default.adapter(from))->Exists(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(BothWays, ExtraFilesConversion,
                         ::testing::Values(std::pair<Format, Format>{"jsonl", "sqlite"},
                                           std::pair<Format, Format>{"sqlite", "jsonl"}),
                         testing::PairAsName());

// Creates downloads.db in `dir` by running `sql` on a fresh database.
void makeDatabase(const std::string& path, const char* sql) {
  ::sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A database from before the column: read as it is, its entries have no
// extra files; opened for writing, it gains the column and keeps its rows.
TEST(ExtraFiles, ADatabaseWithoutTheColumnReadsAsNoneAndGainsIt) {
  ScratchDir dir;
  const std::string path = dir / "downloads.db";
  makeDatabase(path,
               "CREATE TABLE downloads (id TEXT PRIMARY KEY, filename TEXT NOT NULL DEFAULT '', path TEXT NOT "
               "NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0, cloud TEXT NOT NULL DEFAULT '', checksum "
               "TEXT NOT NULL DEFAULT '', exported INTEGER NOT NULL DEFAULT 0, source_size INTEGER NOT NULL "
               "DEFAULT 0, source_mtime INTEGER NOT NULL DEFAULT 0);"
               "INSERT INTO downloads VALUES ('P', 'p.jpg', 'p.jpg', 3, 'local', '', 1700000000, 0, 0);");

  auto read = sqlite::ReadEntriesReadOnly(path, true);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->entries(), (EntryMap{{"P", plain()}}));

  auto store = sqlite::Load(dir.path());
  ASSERT_TRUE(store->OpenAppend());
  EXPECT_EQ(store->Find("P"), plain());
  store->AddEntry(livePhoto());
  EXPECT_EQ(store->Entries(), (EntryMap{{"L", livePhoto()}, {"P", plain()}}));
  store->Close();

  // A reader that knows only the original columns still reads every row.
  ::sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::vector<std::string> rows;
  ASSERT_EQ(sqlite3_exec(
                db, "SELECT id, filename, path, size, cloud, checksum, exported FROM downloads ORDER BY id",
                [](void* out, int n, char** values, char**) {
                  std::string row;
                  for (int i = 0; i < n; ++i) row += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
                  static_cast<std::vector<std::string>*>(out)->push_back(row);
                  return 0;
                },
                &rows, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(rows, (std::vector<std::string>{"L|IMG_1.HEIC|Trips/IMG_1.HEIC|5|local||1700000000",
                                            "P|p.jpg|p.jpg|3|local||1700000000"}));
}

// A row whose list cannot be read is counted, not read without its files.
TEST(ExtraFiles, ADatabaseRowWithADamagedListIsUnreadable) {
  ScratchDir dir;
  const std::string path = dir / "downloads.db";
  {
    auto store = sqlite::Load(dir.path());
    ASSERT_TRUE(store->OpenAppend());
    store->AddEntry(plain());
    store->Close();
  }
  makeDatabase(path, "INSERT INTO downloads (id, filename, path, size, cloud, checksum, exported, extra_files) "
                     "VALUES ('X', 'x.jpg', 'x.jpg', 1, 'local', '', 1, '[{\"path\":');");
  auto read = sqlite::ReadEntriesReadOnly(path, true);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->entries(), (EntryMap{{"P", plain()}}));
  EXPECT_EQ(read->unreadable, 1);
}

TEST(ExtraFiles, RecordedFilesListTheMainFileFirst) {
  Entry e = livePhoto();
  e.Path.clear();
  std::vector<std::string> seen;
  for (const RecordedFile& f : recordedFiles(e)) {
    seen.push_back(std::string(f.path) + " " + std::to_string(f.size) + " " + std::string(f.checksum));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"IMG_1.HEIC 5 ", "Trips/IMG_1.MOV 700 ab01", "Trips/IMG_1.AAE 12 "}));
}

}  // namespace
}  // namespace keepframe::manifest
