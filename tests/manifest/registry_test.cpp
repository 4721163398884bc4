/*
 * Tests the default manifest registry. It covers parsing format names with aliases and case
 * folding, exact adapter lookup, and opening that converts a manifest of the other format into the
 * requested one. It also covers how that conversion behaves when it fails or is killed. The
 * conversion tests run in both directions. FailingAdapter is a fake adapter with an in-memory
 * store and injectable faults. Together with a FaultyFileSystem that fails or intercepts rename,
 * remove and sync calls, it drives ConvertManifest's error paths. The kill tests fork a child that
 * calls _exit at a chosen file-system call; the parent then checks what readers and the next
 * writer find.
 */
#include "manifest/registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/fs.h"
#include "base/paths.h"

#include "manifest/conversion.h"
#include "manifest/jsonl/store.h"
#include "manifest/open.h"
#include "manifest/read.h"
#include "manifest/sqlite/store.h"
#include "support/case_name.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe::manifest {
namespace {

using testing::ScratchDir;

TEST(ParseFormat, ResolvesNamesAndAliasesInAnyCase) {
  struct Case {
    std::string input;
    std::string format;  // empty: rejected
  };
  const Case cases[] = {
      {"jsonl", "jsonl"},  {"JSONL", "jsonl"}, {"Json", "jsonl"},     {"json", "jsonl"},
      {"sqlite", "sqlite"}, {"SQLite", "sqlite"}, {"DB", "sqlite"},   {"sqlite3", "sqlite"},
      {"SQL\u0130TE", "sqlite"},  // capital I with dot lower-cases to "i"
      {" jsonl", ""},      {"", ""},           {"csv", ""},           {"jsonl\n", ""},
  };
  for (const Case& c : cases) {
    auto format = Default.ParseFormat(c.input);
    if (c.format.empty()) {
      ASSERT_FALSE(format) << c.input;
      // The message escapes the newline, so "jsonl\n" shows as jsonl followed by a literal
      // backslash and n; other inputs appear unchanged.
      EXPECT_EQ(format.error().message, "unknown manifest format \"" +
                                            (c.input == "jsonl\n" ? std::string("jsonl\\n") : c.input) +
                                            "\" (use jsonl or sqlite)");
    } else {
      ASSERT_TRUE(format) << c.input;
      EXPECT_EQ(*format, c.format) << c.input;
    }
  }
}

// Only ParseFormat accepts aliases and other cases: adapter lookup, Open and OpenLogWriter all
// take the canonical name alone.
TEST(Registry, AdapterLookupIsExact) {
  ASSERT_TRUE(Default.adapter("sqlite"));
  // The sqlite adapter's path joins the directory with downloads.db.
  EXPECT_EQ((*Default.adapter("sqlite"))->Path("/b"), "/b/downloads.db");
  auto missing = Default.adapter("SQLite");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "unknown manifest format \"SQLite\" (use jsonl or sqlite)");
  EXPECT_FALSE(Default.Open(testing::realFs(), "/nowhere", "json"));
  EXPECT_FALSE(Default.OpenLogWriter(testing::realFs(), nullptr, "/nowhere", "db"));
}

// A long checksum, a nested path, markup characters, a zero size and an empty checksum all have to
// survive conversion in both directions.
const Entry kEntries[] = {
    {"A/L0/001", "a.jpg", "Trip/a.jpg", 10, "local", std::string(64, 'c'), 1700000000},
    {"B/L0/001", "b & <c>.heic", "b & <c>.heic", 0, "cloud", "", 1},
};

void fill(Manifest& m) {
  ASSERT_TRUE(m.OpenAppend());
  for (const Entry& e : kEntries) m.AddEntry(e);
  ASSERT_TRUE(m.Save());
  m.Close();
}

// Keyed by ID, matching what Entries() returns.
EntryMap expected() {
  EntryMap map;
  for (const Entry& e : kEntries) map[e.ID] = e;
  return map;
}

// The names in `dir`, for checking that a failed conversion leaves no file.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir)) names.push_back(item.path().filename());
  // Sorted, so comparisons do not depend on directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

class Conversion : public ::testing::TestWithParam<std::pair<Format, Format>> {
 protected:
};

TEST_P(Conversion, MovesEveryEntryAndRemovesTheSource) {
  auto [from, to] = GetParam();
  ScratchDir dir;
  // Opened through the adapter directly, so the source is written in its own format without any
  // conversion.
  auto source = (*Default.adapter(from))->Open(testing::realFs(), dir.path());
  ASSERT_TRUE(source);
  fill(**source);

  // Opening through the registry with the other format converts the source.
  auto opened = Default.Open(testing::realFs(), dir.path(), to);
  ASSERT_TRUE(opened) << opened.error().message;
  // The converted manifest must hold exactly the source's entries.
  EXPECT_EQ((*opened)->Entries(), expected());
  // Already prepared: the next entry reaches the file without OpenAppend.
  (*opened)->AddEntry(Entry{"C", "c.jpg", "c.jpg", 3, "local", "", 2});
  (*opened)->Close();

  // The source is gone once the conversion succeeds.
  EXPECT_FALSE((*Default.adapter(from))->Exists(dir.path()));
  auto reopened = Default.Open(testing::realFs(), dir.path(), to);
  ASSERT_TRUE(reopened);
  ASSERT_TRUE((*reopened)->OpenAppend());
  // Three: the two converted entries plus C, added before Close.
  EXPECT_EQ((*reopened)->Entries().size(), 3u);
  (*reopened)->Close();
  // Nothing but the converted manifest is left (no journal files either).
  std::string kept = (*Default.adapter(to))->Path(dir.path());
  EXPECT_TRUE(dir.exists(paths::base(kept)));
  // The kept name is skipped; every other manifest or journal name must be absent.
  for (const char* other : {"downloads.jsonl", "downloads.db-wal", "downloads.db-shm", "downloads.db-journal"}) {
    if (paths::base(kept) != other) {
      EXPECT_FALSE(dir.exists(other)) << other;
    }
  }
}

TEST_P(Conversion, FailedRemovalKeepsOnlyTheTargetAndIsReturned) {
  auto [from, to] = GetParam();
  ScratchDir dir;
  auto source = (*Default.adapter(from))->Open(testing::realFs(), dir.path());
  ASSERT_TRUE(source);
  fill(**source);
  // The name the source takes while it is set aside, e.g. <dir>/downloads.jsonl.converting.
  const std::string aside = (*Default.adapter(from))->Path(dir.path()) + ".converting";
  testing::FaultyFileSystem stuck;
  // Every remove of a path ending in .converting fails with EACCES, so all steps but the last
  // succeed.
  stuck.failPath(testing::FsCall::Remove, "*.converting", EACCES);

  auto opened = Default.Open(stuck, dir.path(), to);
  ASSERT_FALSE(opened);
  // The error names the failed remove and the set-aside path.
  EXPECT_EQ(opened.error().message, "remove " + aside + ": permission denied");
  // The source was renamed aside before the target took its name: no run
  // can take it for the backup's manifest.
  EXPECT_FALSE((*Default.adapter(from))->Exists(dir.path()));
  EXPECT_TRUE((*Default.adapter(to))->Exists(dir.path()));
  // Reading with either format name finds the target and all of its entries.
  for (const Format& format : {from, to}) {
    auto read = ReadManifest(testing::realFs(), Default, dir.path(), format, true);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->format, to) << format;
    EXPECT_EQ(read->reading.entries(), expected()) << format;
  }

  // The next open removes what is left instead of converting again.
  auto again = Default.Open(testing::realFs(), dir.path(), to);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE((*again)->OpenAppend());
  EXPECT_EQ((*again)->Entries(), expected());
  (*again)->Close();
  // Only the target's file remains.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{paths::base((*Default.adapter(to))->Path(dir.path()))});
}

// A conversion killed after each of its steps: readers at once, and the
// next writer with either --manifest, find exactly one manifest holding
// every entry, and the writer leaves nothing else behind.
TEST_P(Conversion, AKillAfterAnyStepLeavesOneManifest) {
  auto [from, to] = GetParam();
  // Bare file names, taken from each adapter's path under "/".
  const std::string fromName = paths::base((*Default.adapter(from))->Path("/"));
  const std::string toName = paths::base((*Default.adapter(to))->Path("/"));
  // The steps of a conversion, in order: the target written beside its
  // name, the source set aside, the target placed, the source removed.
  enum class Step { written, sourceSetAside, targetPlaced, sourceRemoved };
  struct Case {
    Step killedAfter;
    std::string readersSee;  // the file name the reader takes
  };
  // Until the target is placed, readers take the source, first under its own name and then under
  // its .converting name.
  const Case cases[] = {
      {Step::written, fromName},
      {Step::sourceSetAside, fromName + ".converting"},
      {Step::targetPlaced, toName},
      {Step::sourceRemoved, toName},
  };
  for (const Case& c : cases) {
    // The next writer is tried with each format, so both a converting open and a converting-back
    // open run after each kill.
    for (const Format& next : {from, to}) {
      SCOPED_TRACE(::testing::Message() << "killed after step " << static_cast<int>(c.killedAfter) << ", next "
                                        << next);
      ScratchDir dir;
      auto source = (*Default.adapter(from))->Open(testing::realFs(), dir.path());
      ASSERT_TRUE(source);
      fill(**source);

      const pid_t child = fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        // Killed at the file-system call that follows the step.
        testing::FaultyFileSystem fs;
        bool removed = false;
        fs.before(testing::FsCall::Rename, [&](const std::string& from) {
          // The source's rename follows the written step, so the child dies just before the source
          // is set aside.
          if (c.killedAfter == Step::written && paths::base(from) == fromName) _exit(0);
          // The temporary target's rename follows the set-aside step, so the child dies just
          // before the target is placed.
          if (c.killedAfter == Step::sourceSetAside && paths::base(from).starts_with("." + toName + ".tmp-")) _exit(0);
        });
        fs.before(testing::FsCall::Remove, [&](const std::string& path) {
          if (!path.ends_with(".converting")) return;
          // The remove of the set-aside source follows the placed step.
          if (c.killedAfter == Step::targetPlaced) _exit(0);
          removed = true;
        });
        fs.before(testing::FsCall::Sync, [&](const std::string& path) {
          // The directory sync after that remove follows the last step.
          if (c.killedAfter == Step::sourceRemoved && removed && path == dir.path()) _exit(0);
        });
        (void)Default.Open(fs, dir.path(), to);
        // Reached only if Open returns without meeting the chosen call.
        _exit(1);  // never reached the step
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the conversion did not reach its step";

      // At no step may both manifest names exist at once.
      EXPECT_FALSE(dir.exists(fromName) && dir.exists(toName)) << "two manifests";
      for (const Format& format : {from, to}) {
        auto read = ReadManifest(testing::realFs(), Default, dir.path(), format, true);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(paths::base(read->path), c.readersSee) << format;
        EXPECT_EQ(read->reading.entries(), expected()) << format;
      }

      auto opened = Default.Open(testing::realFs(), dir.path(), next);
      ASSERT_TRUE(opened) << opened.error().message;
      ASSERT_TRUE((*opened)->OpenAppend());
      EXPECT_EQ((*opened)->Entries(), expected());
      (*opened)->Close();
      // Whatever was left, opening with `next` must end with only that format's file.
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{next == from ? fromName : toName});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, Conversion,
                         ::testing::Values(std::pair<Format, Format>{"jsonl", "sqlite"},
                                           std::pair<Format, Format>{"sqlite", "jsonl"}),
                         testing::PairAsName());

TEST(RegistryOpen, NeitherFileCreatesNothing) {
  ScratchDir dir;
  for (const char* format : {"jsonl", "sqlite"}) {
    auto m = Default.Open(testing::realFs(), dir / "out", format);
    ASSERT_TRUE(m);
    EXPECT_TRUE((*m)->Entries().empty());
    (*m)->Close();
  }
  EXPECT_FALSE(dir.exists("out"));
}

TEST(RegistryOpen, BothFilesPresentUsesTheRequestedOne) {
  ScratchDir dir;
  auto db = (*Default.adapter("sqlite"))->Open(testing::realFs(), dir.path());
  ASSERT_TRUE(db);
  fill(**db);
  std::string line = "{\"id\":\"K\",\"filename\":\"k.jpg\",\"size\":1,\"cloud\":\"local\",\"exported\":1}\n";
  dir.write("downloads.jsonl", line);

  auto m = Default.Open(testing::realFs(), dir.path(), "sqlite");
  ASSERT_TRUE(m);
  ASSERT_TRUE((*m)->OpenAppend());
  EXPECT_EQ((*m)->Entries(), expected());
  (*m)->Close();
  EXPECT_EQ(dir.read("downloads.jsonl"), line);
}

// An adapter that fails on demand, for the conversion's error paths. Its
// entries are only in memory; the source file (which the conversion renames
// aside) and the conversion's temporary file are real.
class FailingAdapter final : public Adapter {
 public:
  // An empty message means that step succeeds.
  struct Faults {
    // The message of a failing step.
    std::string read{};
    std::string write{};
    std::string open{};
    std::string append{};
    int64_t unreadable = 0;                 // reading finds damaged entries
    bool readBackShort = false;             // reading back loses an entry
  };
  FailingAdapter(manifest::Format format, Faults faults) : format_(std::move(format)), faults_(std::move(faults)) {}

  // Records added entries and counts Close calls; Entries always returns expected() whatever was
  // added.
  class Store final : public Manifest {
   public:
    explicit Store(const FailingAdapter& a) : a_(a) {}
    void Add(const std::string&, const std::string&, int64_t, const std::string&) override {}
    void AddEntry(const Entry& e) override { added.push_back(e); }
    void Close() override { ++closed; }
    EntryMap Entries() override { return expected(); }
    bool Has(std::string_view) override { return false; }
    Result<void> OpenAppend() override {
      if (!a_.faults_.append.empty()) return Error{a_.faults_.append};
      return {};
    }
    Result<void> Save() override { return {}; }
    std::vector<Entry> added;
    int closed = 0;

   private:
    const FailingAdapter& a_;
  };

  std::vector<std::string> Aliases() const override { return {}; }
  bool Exists(const std::string&) const override { return true; }
  manifest::Format Format() const override { return format_; }
  Result<std::shared_ptr<Manifest>> Open(FileSystem&, const std::string&) const override {
    if (!faults_.open.empty()) return Error{faults_.open};
    last = std::make_shared<Store>(*this);
    return std::shared_ptr<Manifest>(last);
  }
  Result<std::shared_ptr<LogWriter>> OpenLogWriter(FileSystem&, Manifest*, const std::string&) const override {
    return NoopLogWriter;
  }
  // The format string is the file name; e.g. format "a" gives "<dir>/a", the file the tests
  // create.
  std::string Path(const std::string& dir) const override { return dir + "/" + format_; }
  // A path written earlier reads back what was written, with its first entry dropped when
  // readBackShort is set; otherwise it returns expected() with the configured unreadable count.
  Result<Reading> ReadFile(FileSystem&, const std::string& path, bool) const override {
    if (!faults_.read.empty()) return Error{faults_.read};
    if (!written.empty()) {
      EntryMap back = written.at(path);
      if (faults_.readBackShort) back.erase(back.begin());
      return Reading{back, 0};
    }
    return Reading{expected(), faults_.unreadable};
  }
  Result<void> WriteFile(FileSystem&, const std::string& path, const EntryMap& entries) const override {
    if (!faults_.write.empty()) return Error{faults_.write};
    // Kept by path, so a read-back of the temporary file finds it.
    written[path] = entries;
    return {};
  }

  // The most recently opened store, null until Open succeeds; tests use it to tell whether the
  // target was opened.
  mutable std::shared_ptr<Store> last;
  mutable std::map<std::string, EntryMap> written;

 private:
  manifest::Format format_;
  Faults faults_;
};

TEST(ConvertManifest, AFailedStepNamesItselfAndLeavesTheSourceAlone) {
  struct Case {
    FailingAdapter::Faults src, dst;
    std::string message;  // "{dir}" stands for the directory
  };
  const Case cases[] = {
      {{.read = "boom"}, {}, "open a for read: boom"},
      {{.unreadable = 1}, {}, "open a for read: {dir}/a has 1 unreadable entry; it is left as it is"},
      {{}, {.write = "boom"}, "save b: boom"},
      {{}, {.readBackShort = true}, "save b: read back 1 of 2 entries"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("a", "source");
    FailingAdapter src("a", c.src), dst("b", c.dst);
    testing::FaultyFileSystem fs;
    // Only the target's own temporary file may go.
    fs.before(testing::FsCall::Remove, [](const std::string& path) {
      if (!paths::base(path).starts_with(".b.tmp-")) ADD_FAILURE() << "removed " << path << " after a failure";
    });
    auto result = ConvertManifest(fs, dir.path(), src, dst);
    ASSERT_FALSE(result);
    std::string message = c.message;
    // Replaces the five-character "{dir}" with the scratch path.
    if (auto at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, dir.path());
    EXPECT_EQ(result.error().message, message);
    // No temporary file and no set-aside source may remain.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a"}) << "a temporary file was left: " << message;
    EXPECT_EQ(dir.read("a"), "source") << message;
    EXPECT_FALSE(dst.last) << "the target was opened: " << message;
  }
}

TEST(ConvertManifest, AFailedRenameKeepsTheSource) {
  ScratchDir dir;
  dir.write("a", "source");
  FailingAdapter src("a", {}), dst("b", {});
  testing::FaultyFileSystem fs;
  // The first rename fails with EIO.
  fs.failNth(testing::FsCall::Rename, 1, EIO);
  fs.before(testing::FsCall::Remove, [](const std::string& path) {
    if (!paths::base(path).starts_with(".b.tmp-")) ADD_FAILURE() << "removed " << path;
  });
  auto result = ConvertManifest(fs, dir.path(), src, dst);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.ends_with(": input/output error")) << result.error().message;
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a"});
}

TEST(ConvertManifest, WritesEveryEntryUnderItsKeyThenRemovesTheSourceAndOpensTheTarget) {
  ScratchDir dir;
  dir.write("a", "source");
  FailingAdapter src("a", {}), dst("b", {});
  std::vector<std::string> removed;
  testing::FaultyFileSystem fs;
  fs.before(testing::FsCall::Remove, [&](const std::string& path) { removed.push_back(path); });
  auto result = ConvertManifest(fs, dir.path(), src, dst);
  ASSERT_TRUE(result) << result.error().message;
  // Exactly one remove, of the set-aside source.
  EXPECT_EQ(removed, std::vector<std::string>{dir / "a.converting"});
  // The target is written once, under its temporary path.
  ASSERT_EQ(dst.written.size(), 1u);
  EXPECT_EQ(dst.written.begin()->second, expected());
  // The temporary file was renamed to the target's name.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"b"});
  // The returned target is still open.
  EXPECT_EQ(dst.last->closed, 0);

  FailingAdapter unopenable("c", {.open = "boom"});
  // Restores the source, which the first conversion removed.
  dir.write("a", "source");
  auto failed = ConvertManifest(testing::realFs(), dir.path(), src, unopenable);
  ASSERT_FALSE(failed);
  // A target that fails to open reports the step and the message from its adapter.
  EXPECT_EQ(failed.error().message, "open c for write: boom");
}

TEST(RegistryOpenLogWriter, JsonlLogsToExportLog) {
  ScratchDir dir;
  auto m = Default.Open(testing::realFs(), dir.path(), "jsonl");
  ASSERT_TRUE(m);
  ASSERT_TRUE((*m)->OpenAppend());
  // The log writer is given the open jsonl manifest.
  auto writer = Default.OpenLogWriter(testing::realFs(), m->get(), dir.path(), "jsonl");
  ASSERT_TRUE(writer);
  (*writer)->Log(LogEntry{.Timestamp = 3, .Level = "info", .Event = "e"});
  (*writer)->Close();
  (*m)->Close();
  // The entry is written as one JSON line to export.log in the directory.
  EXPECT_EQ(dir.read("export.log"), "{\"ts\":3,\"level\":\"info\",\"event\":\"e\"}\n");
}

}  // namespace
}  // namespace keepframe::manifest
