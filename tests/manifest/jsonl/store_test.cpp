/*
 * Tests the JSON-lines manifest store and its adapter: the exact bytes encodeLine writes, how Load
 * reads downloads.jsonl and skips damaged lines, and how OpenAppend, AddEntry, Save and Close
 * append and flush. An entry added before OpenAppend or after Close stays in memory only. The last
 * line for an ID wins at load, in walks and in lookups. The tests run on the real file system or
 * on a FaultyFileSystem that injects errors or records calls.
 */
#include "manifest/jsonl/store.h"

#include <fcntl.h>
#include <map>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs.h"

#include "manifest/jsonl/adapter.h"
#include "manifest/jsonl/line.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest::jsonl {
namespace {

using testing::ScratchDir;

// Reads the process umask without changing it: umask gives the old mask only by setting a new one,
// so the old mask is set straight back.
mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(JsonlLine, ExactBytes) {
  struct Case {
    Entry entry;
    std::string line;
  };
  const Case cases[] = {
      {{"A/L0/001", "IMG_1.JPG", "Trip/IMG_1.JPG", 2048, "local", std::string(64, 'f'), 1700000000},
       R"({"id":"A/L0/001","filename":"IMG_1.JPG","path":"Trip/IMG_1.JPG","size":2048,"cloud":"local","checksum":")" +
           std::string(64, 'f') + R"(","exported":1700000000})"
                                  "\n"},
      {{"B", "a&b <c>.jpg", "", 0, "", "", 0},
       R"({"id":"B","filename":"a\u0026b \u003cc\u003e.jpg","size":0,"cloud":"","exported":0})"
       "\n"},
      {{"C", "tab\there \"q\" \\ \u2029", "p\xc3", -5, "iCloud", "", -1},
       R"({"id":"C","filename":"tab\there \"q\" \\ \u2029","path":"p\ufffd","size":-5,"cloud":"iCloud","exported":-1})"
       "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeLine(c.entry), c.line);
}

// A directory named downloads.jsonl counts as no manifest: Load gives no entries and Exists
// reports false.
TEST(JsonlLoad, DirectoryInPlaceOfTheFileIsEmpty) {
  ScratchDir dir;
  ASSERT_TRUE(fs::mkdirAll(dir / "downloads.jsonl", 0755));
  EXPECT_TRUE(Load(testing::realFs(), dir.path())->Entries().empty());
  EXPECT_FALSE(Adapter().Exists(dir.path()));
}

// A manifest read only in part must not pass for the whole of it: a run
// would export again what it holds, cleanup would remove what it records.
TEST(JsonlLoad, AFileThatCannotBeReadIsAnErrorNotAnEmptyManifest) {
  ScratchDir dir;
  dir.write("downloads.jsonl", encodeLine({"A", "a.jpg", "", 1, "local", "", 1}));
  testing::FaultyFileSystem faulty;
  // Only opening downloads.jsonl for reading fails, with EACCES; Load, Open and ReadFile must each
  // report that instead of an empty manifest.
  faulty.failPath(testing::FsCall::OpenRead, "downloads.jsonl", EACCES);
  auto store = Load(faulty, dir.path());
  auto opened = Adapter().Open(faulty, dir.path());
  auto read = Adapter().ReadFile(faulty, dir / "downloads.jsonl", false);

  ASSERT_TRUE(store->readError());
  EXPECT_EQ(store->readError()->message, "open " + (dir / "downloads.jsonl") + ": permission denied");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "open " + (dir / "downloads.jsonl") + ": permission denied");
  ASSERT_FALSE(read);
  // A read that fails part-way (here: the name is a directory) is an error
  // too, not the end of the data.
  ASSERT_TRUE(fs::mkdirAll(dir / "sub/downloads.jsonl", 0755));
  // Here the error comes from the read step, as its message shows, not from the open.
  auto partial = Adapter().ReadFile(testing::realFs(), dir / "sub/downloads.jsonl", false);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().message, "read " + (dir / "sub/downloads.jsonl") + ": is a directory");
}

TEST(JsonlLoad, ReadsWhatItCanAndSkipsTheRest) {
  ScratchDir dir;
  // Read: CRLF endings, surrounding blanks, null values, keys in other letter cases, unknown or
  // longer keys, and invalid UTF-8. Skipped and counted: a cut-off line, a string size, a missing
  // or empty ID, text after the object, an array and a fractional size.
  dir.write("downloads.jsonl",
            "\n"
            "   \t \n"
            R"({"id":"crlf","filename":"a.jpg","path":"x/a.jpg","size":1,"cloud":"local","exported":5})" "\r\n"
            R"({"id":"broken","filename":)" "\n"
            R"({"id":"strsize","filename":"b.jpg","size":"12","cloud":"local","exported":5})" "\n"
            R"({"filename":"noid.jpg","size":1,"cloud":"local","exported":5})" "\n"
            R"({"id":"","filename":"emptyid.jpg"})" "\n"
            R"({"id":"dup","filename":"old.jpg","size":1,"cloud":"local","exported":1})" "\n"
            R"({"id":"nopath","filename":"c.jpg","size":3,"cloud":"cloud","exported":7})" "\n"
            R"({"id":"trail","filename":"t.jpg"} x)" "\n"
            R"(["id","array"])" "\n"
            R"({"ID":"case","FileName":"d.jpg","SIZE":4,"Cloud":"local","ExPorted":9,"chec)" "\xe2\x84\xaa" R"(sum":"ab","other":[1,{}]})" "\n"
            R"({"id":"nulls","filename":null,"path":null,"size":null,"cloud":"local","exported":2})" "\n"
            // Keys that only begin like the ones read are other keys.
            R"({"id":"plural","filename":"g.jpg","size":6,"cloud":"local","exported":6,"ids":"x",)"
            R"("filenames":"x","paths":"x","sizes":7,"clouds":"x","checksums":"x","exporteds":8,"i":"x","pat":"x"})" "\n"
            R"({"id":"float","filename":"f.jpg","size":1.5})" "\n"
            R"({"id":"utf8","filename":"bad)" "\xff" R"(.jpg","size":1,"cloud":"local","exported":3})" "\n"
            R"({"id":"dup","filename":"new.jpg","path":"p/new.jpg","size":2,"cloud":"cloud","checksum":"cc","exported":2})" "\n"
            R"(  {"id":"last","filename":"e.jpg","size":8,"cloud":"local","exported":8}  )");
  // A missing path falls back to the filename, null fields read as empty or zero, a bad byte
  // becomes U+FFFD, and the second dup line replaces the first.
  EntryMap want = {
      {"crlf", {"crlf", "a.jpg", "x/a.jpg", 1, "local", "", 5}},
      {"dup", {"dup", "new.jpg", "p/new.jpg", 2, "cloud", "cc", 2}},
      {"nopath", {"nopath", "c.jpg", "c.jpg", 3, "cloud", "", 7}},
      {"case", {"case", "d.jpg", "d.jpg", 4, "local", "ab", 9}},
      {"nulls", {"nulls", "", "", 0, "local", "", 2}},
      {"plural", {"plural", "g.jpg", "g.jpg", 6, "local", "", 6}},
      {"utf8", {"utf8", "bad\uFFFD.jpg", "bad\uFFFD.jpg", 1, "local", "", 3}},
      {"last", {"last", "e.jpg", "e.jpg", 8, "local", "", 8}},
  };
  auto store = Load(testing::realFs(), dir.path());
  EXPECT_EQ(store->Entries(), want);
  // broken, strsize, noid, emptyid, trail, array, float; blank lines are not damage.
  EXPECT_EQ(store->unreadable(), 7);
  EXPECT_FALSE(store->readError());
}

TEST(JsonlLoad, LinesLongerThanTheReadBlockLoad) {
  ScratchDir dir;
  // Nine MiB of name, so the line must be put together across several reads.
  std::string longName(9 << 20, 'n');
  dir.write("downloads.jsonl", encodeLine({"big", longName, "", 1, "local", "", 1}) +
                                   encodeLine({"small", "s.jpg", "", 1, "local", "", 1}));
  EntryMap entries = Load(testing::realFs(), dir.path())->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["big"].Filename, longName);
}

TEST(JsonlStore, AddEntryBeforeOpenAppendStaysInMemory) {
  ScratchDir dir;
  auto store = Load(testing::realFs(), dir.path());
  // Before OpenAppend there is no file to write to: the entry is held in memory, and its empty
  // path reads back as the filename.
  store->AddEntry({"A", "a.jpg", "", 1, "local", "", 1});
  EXPECT_TRUE(store->Has("A"));
  EXPECT_EQ(store->Entries().at("A").Path, "a.jpg");
  EXPECT_FALSE(dir.exists("downloads.jsonl"));
}

TEST(JsonlStore, AppendsOneLinePerEntryAndKeepsTheLatest) {
  ScratchDir dir;
  auto store = Load(testing::realFs(), dir.path());
  ASSERT_TRUE(store->OpenAppend());
  Entry first{"A", "a.jpg", "", 1, "local", "", 1};
  Entry second{"A", "a2.jpg", "x/a2.jpg", 2, "local", "", 2};
  store->AddEntry(first);
  store->AddEntry(second);
  // Each AddEntry after OpenAppend writes its line at once, before any Save, with the empty path
  // written out as the filename.
  const std::string lines =
      R"({"id":"A","filename":"a.jpg","path":"a.jpg","size":1,"cloud":"local","exported":1})" "\n"
      R"({"id":"A","filename":"a2.jpg","path":"x/a2.jpg","size":2,"cloud":"local","exported":2})" "\n";
  EXPECT_EQ(dir.read("downloads.jsonl"), lines);
  // Both lines stay on disk, but in memory the later entry for A replaces the first.
  EXPECT_EQ(store->Entries(), (EntryMap{{"A", second}}));
  ASSERT_TRUE(store->Save());
  store->Close();
  EXPECT_EQ(store->Entries().size(), 1u);  // still readable after Close
  // After Close the entry only reaches memory: the file is unchanged and a fresh Load finds A
  // alone.
  store->AddEntry({"B", "b.jpg", "", 1, "local", "", 1});
  EXPECT_EQ(dir.read("downloads.jsonl"), lines);
  EXPECT_EQ(Load(testing::realFs(), dir.path())->Entries(), (EntryMap{{"A", second}}));
}

TEST(JsonlStore, OpenAppendCreatesDirectoryAndFileOnce) {
  ScratchDir dir;
  auto store = Load(testing::realFs(), dir / "a/b");
  ASSERT_TRUE(store->OpenAppend());
  // A second OpenAppend also succeeds.
  ASSERT_TRUE(store->OpenAppend());
  struct stat st;
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
  // The directory gets 0755 and the file 0644, each filtered by the umask; with a 022 mask both
  // stay as given.
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~currentUmask());
  ASSERT_EQ(::stat((dir / "a/b/downloads.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~currentUmask());
  EXPECT_EQ(st.st_size, 0);
  store->Close();
  store->Close();
}

TEST(JsonlStore, OpenAppendFailureIsReturned) {
  ScratchDir dir;
  dir.write("file", "");
  // The store directory lies under a regular file, so creating it must fail.
  auto store = Load(testing::realFs(), dir / "file/sub");
  auto r = store->OpenAppend();
  ASSERT_FALSE(r);
  // The error names the first part of the path that is not a directory.
  EXPECT_EQ(r.error().message, "mkdir " + (dir / "file") + ": not a directory");
}

TEST(JsonlStore, FirstAppendAfterATornLineStartsANewLine) {
  ScratchDir dir;
  std::string good = encodeLine({"A", "a.jpg", "a.jpg", 1, "local", "", 1});
  // The file ends in a torn line with no newline.
  dir.write("downloads.jsonl", good + R"({"id":"torn","filena)");
  auto store = Load(testing::realFs(), dir.path());
  ASSERT_TRUE(store->OpenAppend());
  Entry b{"B", "b.jpg", "b.jpg", 2, "local", "", 2};
  Entry c{"C", "c.jpg", "c.jpg", 3, "local", "", 3};
  store->AddEntry(b);
  store->AddEntry(c);
  store->Close();
  // One newline ends the torn line before B; C follows B with no extra break.
  EXPECT_EQ(dir.read("downloads.jsonl"),
            good + R"({"id":"torn","filena)" "\n"
                   R"({"id":"B","filename":"b.jpg","path":"b.jpg","size":2,"cloud":"local","exported":2})" "\n"
                   R"({"id":"C","filename":"c.jpg","path":"c.jpg","size":3,"cloud":"local","exported":3})" "\n");
  EntryMap entries = Load(testing::realFs(), dir.path())->Entries();
  EXPECT_EQ(entries.size(), 3u);
  // The torn line stays unreadable, so only A, B and C load.
  EXPECT_EQ(entries.count("torn"), 0u);
}

TEST(JsonlStore, AWholeLastLineGetsNoExtraNewline) {
  ScratchDir dir;
  std::string good = encodeLine({"A", "a.jpg", "a.jpg", 1, "local", "", 1});
  dir.write("downloads.jsonl", good);
  auto store = Load(testing::realFs(), dir.path());
  ASSERT_TRUE(store->OpenAppend());
  Entry b{"B", "b.jpg", "b.jpg", 2, "local", "", 2};
  store->AddEntry(b);
  store->Close();
  // A file that already ends in a newline gets B's line straight after it.
  EXPECT_EQ(dir.read("downloads.jsonl"),
            good + R"({"id":"B","filename":"b.jpg","path":"b.jpg","size":2,"cloud":"local","exported":2})" "\n");
}

TEST(JsonlStore, EntriesIsASnapshot) {
  ScratchDir dir;
  auto store = Load(testing::realFs(), dir.path());
  store->AddEntry({"A", "a.jpg", "", 1, "local", "", 1});
  EntryMap snapshot = store->Entries();
  // Entries returns a copy: changing it leaves the store as it was, and later adds do not reach
  // it.
  snapshot["A"].Size = 99;
  store->AddEntry({"B", "b.jpg", "", 1, "local", "", 1});
  EXPECT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(store->Entries().at("A").Size, 1);
}

// A flush that fails is Save's failure: what was appended may not be on
// disk. Once closed, nothing is left to flush.
TEST(JsonlSave, ReportsAFlushThatFailed) {
  ScratchDir dir;
  testing::FaultyFileSystem fs;
  auto store = Load(fs, dir.path());
  ASSERT_TRUE(store->OpenAppend());
  store->AddEntry({"A", "a.jpg", "", 5, "local", "", 1700000000});
  ASSERT_TRUE(store->Save());
  // From here each sync of downloads.jsonl fails with EIO.
  fs.failPath(testing::FsCall::Sync, "downloads.jsonl", EIO);
  store->AddEntry({"B", "b.jpg", "", 6, "local", "", 1700000001});
  EXPECT_EQ(store->Save().error().message, "sync " + dir / "downloads.jsonl" + ": input/output error");
  // One sync from the first Save and one from the failed Save.
  EXPECT_EQ(fs.calls(testing::FsCall::Sync), 2);
  store->Close();
  // After Close, Save succeeds without another sync, so the count stays at two.
  EXPECT_TRUE(store->Save());
  EXPECT_EQ(fs.calls(testing::FsCall::Sync), 2);
}

// Save makes what was appended durable: the file is flushed, holding every
// line, before Save answers.
TEST(JsonlSave, FlushesTheFileHoldingEveryAppendedLine) {
  ScratchDir dir;
  testing::FaultyFileSystem recorder(dir.path());
  auto store = Load(recorder, dir.path());
  ASSERT_TRUE(store->OpenAppend());
  store->AddEntry({"A", "a.jpg", "Trips/a.jpg", 5, "local", "", 1700000000});
  store->AddEntry({"B", "b.jpg", "", 6, "cloud", "", 1700000001});
  ASSERT_TRUE(store->Save());
  store->Close();
  // The recorder lists one open for appending and one fsync, and at the fsync the file holds both
  // lines.
  EXPECT_EQ(recorder.events(),
            (std::vector<std::string>{
                "open downloads.jsonl to append",
                "fsync downloads.jsonl: "
                R"({"id":"A","filename":"a.jpg","path":"Trips/a.jpg","size":5,"cloud":"local","exported":1700000000})"
                "\n"
                R"({"id":"B","filename":"b.jpg","path":"b.jpg","size":6,"cloud":"cloud","exported":1700000001})"
                "\n",
            }));
}

// A store opened and saved with nothing appended (an unchanged rerun)
// neither writes to the manifest nor flushes it.
TEST(JsonlSave, NothingAppendedIsNothingFlushed) {
  ScratchDir dir;
  dir.write("downloads.jsonl", encodeLine(Entry{"A", "a.jpg", "", 5, "local", "", 1700000000}));
  testing::FaultyFileSystem recorder(dir.path());
  auto store = Load(recorder, dir.path());
  ASSERT_TRUE(store->OpenAppend());
  ASSERT_TRUE(store->Save());
  store->Close();
  // Opening for append is the only recorded call; no fsync follows.
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"open downloads.jsonl to append"}));
}

TEST(JsonlAdapter, Describes) {
  Adapter a;
  EXPECT_EQ(a.Format(), "jsonl");
  EXPECT_EQ(a.Aliases(), std::vector<std::string>{"json"});
  // The directory's trailing slash is not doubled when the file name is joined.
  EXPECT_EQ(a.Path("/b/"), "/b/downloads.jsonl");
  ScratchDir dir;
  EXPECT_FALSE(a.Exists(dir.path()));
  dir.write("downloads.jsonl", "");
  EXPECT_TRUE(a.Exists(dir.path()));
}

// Walking gives each ID once, with its last line's values, whether that
// line was read at load, appended since, or is held only in memory.
TEST(JsonlStore, ForEachGivesEachIdItsLastEntryOnce) {
  ScratchDir dir;
  // A is written twice with a CRLF line and a blank line between, so the walk must give only its
  // later line.
  dir.write("downloads.jsonl", encodeLine(Entry{"A", "a1.jpg", "", 1, "local", "", 11}) +
                                   encodeLine(Entry{"B", "b2.jpg", "", 2, "local", "", 12}) + "\r\n  \n" +
                                   encodeLine(Entry{"A", "a3.jpg", "", 3, "local", "", 13}));
  auto store = Load(testing::realFs(), dir.path());
  auto walked = [&store] {
    std::map<std::string, std::vector<std::string>> files;
    store->ForEach([&files](const Entry& e) { files[e.ID].push_back(e.Filename); });
    return files;
  };
  using Files = std::map<std::string, std::vector<std::string>>;
  EXPECT_EQ(walked(), (Files{{"A", {"a3.jpg"}}, {"B", {"b2.jpg"}}}));
  ASSERT_TRUE(store->OpenAppend());
  // An add after OpenAppend replaces B's loaded line.
  store->AddEntry(Entry{"B", "b5.jpg", "", 5, "local", "", 15});
  EXPECT_EQ(walked(), (Files{{"A", {"a3.jpg"}}, {"B", {"b5.jpg"}}}));
  store->Close();
  // An add after Close is walked too, though it is held only in memory.
  store->AddEntry(Entry{"C", "c7.jpg", "", 7, "local", "", 17});
  EXPECT_EQ(walked(), (Files{{"A", {"a3.jpg"}}, {"B", {"b5.jpg"}}, {"C", {"c7.jpg"}}}));
  EXPECT_EQ(store->Count(), 3u);
  // Find and Summary answer from the same latest entries; A's path hash comes from its filename
  // because its path was empty.
  EXPECT_EQ(store->Find("A")->Size, 3);
  EXPECT_EQ(store->Find("B")->Exported, 15);
  EXPECT_EQ(store->Summary("B")->Size, 5);
  EXPECT_EQ(store->Summary("A")->PathHash, hashPath("a3.jpg"));
}

}  // namespace
}  // namespace keepframe::manifest::jsonl
