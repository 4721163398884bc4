// What both manifest backends promise, one row per backend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sqlite3.h>

#include "base/fs.h"
#include "manifest/jsonl/store.h"
#include "manifest/sqlite/store.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

using testing::ScratchDir;

struct Backend {
  std::string name;
  std::string file;  // in the backup directory
  std::function<std::shared_ptr<Manifest>(const std::string& dir)> load;
  // An opened store of `dir` whose writes fail as on a full disk, and the
  // error they fail with ("{file}" stands for the manifest's path).
  std::function<std::shared_ptr<Manifest>(const std::string& dir)> loadFailingWrites;
  std::string writeError;
};

const Backend kBackends[] = {
    {"jsonl", "downloads.jsonl", [](const std::string& dir) { return jsonl::Load(testing::realFs(), dir); },
     [](const std::string& dir) -> std::shared_ptr<Manifest> {
       // Outlives the store, which writes through it.
       static testing::FaultyFileSystem full;
       full.failPath(testing::FsCall::Write, "downloads.jsonl", ENOSPC);
       auto store = jsonl::Load(full, dir);
       EXPECT_TRUE(store->OpenAppend());
       return store;
     },
     "write {file}: no space left on device"},
    {"sqlite", "downloads.db", [](const std::string& dir) { return sqlite::Load(dir); },
     [](const std::string& dir) -> std::shared_ptr<Manifest> {
       {
         auto store = sqlite::Load(dir);
         EXPECT_TRUE(store->OpenAppend());
         store->Close();
       }
       // The database then refuses every write, as a full disk would.
       auto store = sqlite::Load(dir);
       store->openFunc = [](const std::string& driver, const std::string& path) -> Result<::sqlite3*> {
         auto db = sqlite::openDatabase(driver, path);
         if (db) sqlite3_exec(*db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
         return db;
       };
       store->execFunc = [](::sqlite3*, const std::string&) -> Result<void> { return {}; };
       EXPECT_TRUE(store->OpenAppend());
       return store;
     },
     "attempt to write a readonly database"},
};

TEST(ManifestBackends, LoadingWhereNoBackupIsCreatesNothing) {
  for (const Backend& backend : kBackends) {
    ScratchDir dir;
    auto store = backend.load(dir / "out");
    EXPECT_TRUE(store->Entries().empty()) << backend.name;
    EXPECT_FALSE(store->Has("A")) << backend.name;
    EXPECT_TRUE(store->Save()) << backend.name;
    store->Close();
    EXPECT_FALSE(dir.exists("out")) << backend.name;
  }
}

// Entries that could not be written are remembered: Save reports them with
// their count instead of passing for a manifest that holds them.
TEST(ManifestBackends, SaveReportsEntriesThatCouldNotBeWritten) {
  for (const Backend& backend : kBackends) {
    ScratchDir dir;
    auto store = backend.loadFailingWrites(dir.path());
    store->AddEntry({"A", "a.jpg", "", 1, "local", "", 1});
    store->AddEntry({"B", "b.jpg", "", 2, "local", "", 2});
    auto saved = store->Save();
    ASSERT_FALSE(saved) << backend.name;
    std::string writeError = backend.writeError;
    if (auto at = writeError.find("{file}"); at != std::string::npos) writeError.replace(at, 6, dir / backend.file);
    EXPECT_EQ(saved.error().message,
              "2 of 2 entries could not be recorded in " + (dir / backend.file) + ": " + writeError)
        << backend.name;
    store->Close();
  }
}

}  // namespace
}  // namespace keepframe::manifest
