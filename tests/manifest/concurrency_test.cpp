/*
 * Checks that a manifest and its log writer, opened through Default for both the jsonl and sqlite
 * formats, keep every entry while four threads add, query and save at once, and that the files
 * reopen afterwards with all 400 entries.
 */
#include <gtest/gtest.h>
#include <thread>

#include "manifest/open.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

// Export workers may record, ask and save from several threads at once;
// nothing recorded may be lost and the files must stay readable.
TEST(ManifestConcurrency, ParallelRecordingKeepsEveryEntry) {
  for (const char* format : {"jsonl", "sqlite"}) {
    testing::ScratchDir dir;
    auto opened = Default.Open(testing::realFs(), dir.path(), format);
    ASSERT_TRUE(opened);
    std::shared_ptr<Manifest> m = *opened;
    // OpenAppend must succeed before any entries are added.
    ASSERT_TRUE(m->OpenAppend());
    auto log = Default.OpenLogWriter(testing::realFs(), m.get(), dir.path(), format);
    ASSERT_TRUE(log);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 100; ++i) {
          std::string id = std::to_string(t) + "-" + std::to_string(i);
          // IDs take the form "<thread>-<index>", so the 4 × 100 IDs are all distinct and the
          // reopened count must be exactly 400.
          m->AddEntry(NewEntry(id, id + ".jpg", "", i, "local"));
          (*log)->Log(LogEntry{.Timestamp = 1, .Level = "info", .Event = "export_ok", .AssetID = id});
          EXPECT_TRUE(m->Has(id));
          // Each thread saves at i = 0, 25, 50 and 75, so saves run while other threads are still
          // adding.
          if (i % 25 == 0) {
            EXPECT_TRUE(m->Save());
          }
        }
      });
    }
    // All workers capture the manifest and log by reference, so every thread is joined before
    // either is closed.
    for (auto& thread : threads) thread.join();
    (*log)->Close();
    m->Close();

    auto reopened = Default.Open(testing::realFs(), dir.path(), format);
    ASSERT_TRUE(reopened);
    ASSERT_TRUE((*reopened)->OpenAppend());
    EXPECT_EQ((*reopened)->Entries().size(), 400u) << format;
    (*reopened)->Close();
  }
}

}  // namespace
}  // namespace keepframe::manifest
