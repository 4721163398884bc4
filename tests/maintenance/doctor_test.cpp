/*
 * Tests for the doctor command, which checks photo library access, the backup directory, its
 * manifest, pending failures, the recorded files and the library's albums, then reports what it
 * found. Most tests prepare a scratch backup with BackupFixture and a FakeBridge, run cmdDoctor
 * through runCommand, and compare the exit code, standard output and standard error exactly. Each
 * finding appears as one key, as a tab-separated line in text or as a field of one JSON object
 * with --json. Keys are in alphabetical order, except that the text form puts problems last. The
 * exit code is 0 with no problems, 2 when any problem is counted, and 1 when doctor cannot run at
 * all.
 */
#include "maintenance/doctor.h"

#include <gtest/gtest.h>

#include <streambuf>

#include "backup_fixture.h"
#include "base/fs.h"
#include "support/fakes/fake_bridge.h"

namespace keepframe {
namespace {

using testing::BackupFixture;
using testing::FakeBridge;
using testing::makeEntry;
using testing::runCommand;

// A single failures.jsonl record ending in a newline. PendingFailure writes it twice and still
// expects failures 1, so two lines with the same id count as one pending failure.
const std::string kFailureLine =
    R"({"id":"F1","filename":"f.jpg","album":"Trips","path":"","error":"boom","failed_at":1,"attempts":1})"
    "\n";

// One state of the world and what doctor must say about it, in both forms.
struct DoctorCase {
  // Also becomes the test's name suffix through the name generator at the end of the
  // instantiation, so it must be unique and use only letters, digits and underscores.
  std::string name;
  // When set, the fake bridge refuses access: photos_access reads denied, that counts as one
  // problem, and standard error ends with the access error instead of "access granted".
  bool denied = false;
  // Prepares the backup directory; returns the --out value ("" for none).
  std::function<std::string(BackupFixture&)> setup;
  std::string text;  // "@" stands for the --out value
  // Expected --json output; its "@" is replaced by the JSON-escaped --out value.
  std::string json;
  // Exit code expected from both the text run and the JSON run; in the table it is 2 exactly when
  // problems is above 0.
  int code = 0;
};

// Replaces every "@" in text with out; for example "out\t@\n" with "/tmp/x" gives "out\t/tmp/x\n".
std::string withOut(std::string text, const std::string& out) {
  // Searches again from the start after each replacement, so all placeholders are replaced, not
  // just the first.
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, out);
  return text;
}

// The directory as the JSON output writes it; scratch paths hold no other
// character that needs escaping.
std::string jsonOut(const std::string& out) {
  std::string escaped;
  for (char c : out) {
    if (c == '<')
      escaped += "\\u003c";
    else if (c == '>')
      escaped += "\\u003e";
    else if (c == '&')
      escaped += "\\u0026";
    else
      escaped += c;
  }
  return escaped;
}

// Each case builds its own fixture and bridge, so no state carries over from one case to the next.
class DoctorTest : public ::testing::TestWithParam<DoctorCase> {};

// Runs doctor twice on the same prepared directory and bridge: first plain, then with --json
// added.
TEST_P(DoctorTest, ReportsTheFindingInTextAndJson) {
  const DoctorCase& c = GetParam();
  BackupFixture backup;
  // The setup runs before the bridge is made; an empty result means doctor gets no --out and
  // reports only on the library.
  const std::string out = c.setup(backup);
  FakeBridge bridge;
  if (c.denied) bridge.accessError = Error{"photo library access denied"};
  std::vector<std::string> args;
  // "--out" and its value go first, so the JSON run's arguments are either "--out dir --json" or
  // just "--json".
  if (!out.empty()) args = {"--out", out};

  auto text = runCommand(cmdDoctor, args, bridge);
  // Streaming text.err prints doctor's standard error when the exit code differs.
  EXPECT_EQ(text.code, c.code) << text.err;
  EXPECT_EQ(text.out, withOut(c.text, out));
  // Standard error is checked only on the text run; the same bridge and directory should give the
  // same messages with --json.
  EXPECT_EQ(text.err, c.denied ? "requesting photo library access...\nerror: photo library access denied\n"
                               : "requesting photo library access...\naccess granted\n");

  args.push_back("--json");
  auto json = runCommand(cmdDoctor, args, bridge);
  EXPECT_EQ(json.code, c.code) << json.err;
  // Without --out, out is empty and the expected JSON contains no "@" to replace.
  EXPECT_EQ(json.out, withOut(c.json, jsonOut(out)));
}

// Two 5-byte files that match their recorded sizes, so the file check finds nothing. Healthy
// reports manifest jsonl, so record writes a JSON-lines manifest when no format is given.
std::string healthy(BackupFixture& b) {
  b.dir.write("a.jpg", "hello");
  b.dir.write("b.jpg", "world");
  b.record({makeEntry("A1", "a.jpg", 5), makeEntry("A2", "b.jpg", 5)});
  return b.path();
}

// Each finding adds one to problems: EverythingWrong counts 3, for denied access, one pending
// failure and the manifest error. Access denial does not stop the backup checks, as
// DeniedStillExaminesTheBackup shows.
INSTANTIATE_TEST_SUITE_P(
    Findings, DoctorTest,
    ::testing::Values(
        DoctorCase{"NoBackup", false, [](BackupFixture&) { return std::string(); }, "photos_access\tok\nproblems\t0\n",
                   "{\"photos_access\":\"ok\",\"problems\":0}\n", 0},
        DoctorCase{"AccessDenied", true, [](BackupFixture&) { return std::string(); },
                   "photos_access\tdenied\nproblems\t1\n", "{\"photos_access\":\"denied\",\"problems\":1}\n", 2},
        DoctorCase{"Healthy", false, healthy,
                   "backup_dir\tok\nentries\t2\nfailures\t0\nmanifest\tjsonl\nout\t@\nphotos_access\tok\nproblems\t0\n",
                   "{\"backup_dir\":\"ok\",\"entries\":2,\"failures\":0,\"manifest\":\"jsonl\",\"out\":\"@\","
                   "\"photos_access\":\"ok\",\"problems\":0}\n",
                   0},
        DoctorCase{"DeniedStillExaminesTheBackup", true, healthy,
                   "backup_dir\tok\nentries\t2\nfailures\t0\nmanifest\tjsonl\nout\t@\nphotos_access\tdenied\n"
                   "problems\t1\n",
                   "{\"backup_dir\":\"ok\",\"entries\":2,\"failures\":0,\"manifest\":\"jsonl\",\"out\":\"@\","
                   "\"photos_access\":\"denied\",\"problems\":1}\n",
                   2},
        DoctorCase{"MissingDirectory", false, [](BackupFixture& b) { return b.dir / "gone"; },
                   "backup_dir\tmissing\nout\t@\nphotos_access\tok\nproblems\t1\n",
                   "{\"backup_dir\":\"missing\",\"out\":\"@\",\"photos_access\":\"ok\",\"problems\":1}\n", 2},
        DoctorCase{"OutIsAFile", false, [](BackupFixture& b) { return b.dir.write("file", "x"); },
                   "backup_dir\tmissing\nout\t@\nphotos_access\tok\nproblems\t1\n",
                   "{\"backup_dir\":\"missing\",\"out\":\"@\",\"photos_access\":\"ok\",\"problems\":1}\n", 2},
        DoctorCase{"PendingFailure", false,
                   [](BackupFixture& b) {
                     // Both lines carry id F1, and the expected output is failures 1.
                     b.dir.write("failures.jsonl", kFailureLine + kFailureLine);
                     return b.path();
                   },
                   "backup_dir\tok\nentries\t0\nfailures\t1\nmanifest\tjsonl\nout\t@\nphotos_access\tok\nproblems\t1\n",
                   "{\"backup_dir\":\"ok\",\"entries\":0,\"failures\":1,\"manifest\":\"jsonl\",\"out\":\"@\","
                   "\"photos_access\":\"ok\",\"problems\":1}\n",
                   2},
        DoctorCase{"ManifestError", false,
                   [](BackupFixture& b) {
                     // 4096 bytes of 'x' are not an SQLite database. The manifest is reported as
                     // error with the database message, and entries is left out because no entries
                     // could be read.
                     b.dir.write("downloads.db", std::string(4096, 'x'));
                     return b.path();
                   },
                   "backup_dir\tok\nfailures\t0\nmanifest\terror\n"
                   "manifest_error\tcheck downloads.db: file is not a database\nout\t@\nphotos_access\tok\n"
                   "problems\t1\n",
                   "{\"backup_dir\":\"ok\",\"failures\":0,\"manifest\":\"error\","
                   "\"manifest_error\":\"check downloads.db: file is not a database\",\"out\":\"@\","
                   "\"photos_access\":\"ok\",\"problems\":1}\n",
                   2},
        DoctorCase{"DamagedManifest", false,
                   [](BackupFixture& b) {
                     healthy(b);
                     // Appends a truncated JSON line after the two good entries. entries stays 2,
                     // and manifest_error names one unreadable entry under the full manifest path.
                     b.dir.write("downloads.jsonl", b.dir.read("downloads.jsonl") + "{\"id\":\n");
                     return b.path();
                   },
                   "backup_dir\tok\nentries\t2\nfailures\t0\nmanifest\tjsonl\n"
                   "manifest_error\t@/downloads.jsonl has 1 unreadable entry\nout\t@\n"
                   "photos_access\tok\nproblems\t1\n",
                   "{\"backup_dir\":\"ok\",\"entries\":2,\"failures\":0,\"manifest\":\"jsonl\","
                   "\"manifest_error\":\"@/downloads.jsonl has 1 unreadable entry\",\"out\":\"@\","
                   "\"photos_access\":\"ok\",\"problems\":1}\n",
                   2},
        DoctorCase{"FilesWithoutManifest", false,
                   [](BackupFixture& b) {
                     // A file in a subfolder with no manifest at all; entries is 0 and manifest
                     // still reads jsonl, but manifest_error reports the files.
                     b.dir.write("Trips/a.jpg", "hello");
                     return b.path();
                   },
                   "backup_dir\tok\nentries\t0\nfailures\t0\nmanifest\tjsonl\n"
                   "manifest_error\t@ holds files but no manifest (downloads.jsonl or downloads.db)\nout\t@\n"
                   "photos_access\tok\nproblems\t1\n",
                   "{\"backup_dir\":\"ok\",\"entries\":0,\"failures\":0,\"manifest\":\"jsonl\","
                   "\"manifest_error\":\"@ holds files but no manifest (downloads.jsonl or downloads.db)\","
                   "\"out\":\"@\",\"photos_access\":\"ok\",\"problems\":1}\n",
                   2},
        DoctorCase{"EverythingWrong", true,
                   [](BackupFixture& b) {
                     // The undecodable database and one failure, combined with denied access, give
                     // the three problems.
                     b.dir.write("downloads.db", std::string(4096, 'x'));
                     b.dir.write("failures.jsonl", kFailureLine);
                     return b.path();
                   },
                   "backup_dir\tok\nfailures\t1\nmanifest\terror\n"
                   "manifest_error\tcheck downloads.db: file is not a database\nout\t@\nphotos_access\tdenied\n"
                   "problems\t3\n",
                   "{\"backup_dir\":\"ok\",\"failures\":1,\"manifest\":\"error\","
                   "\"manifest_error\":\"check downloads.db: file is not a database\",\"out\":\"@\","
                   "\"photos_access\":\"denied\",\"problems\":3}\n",
                   2},
        DoctorCase{"JsonEscapesTheDirectory", false, [](BackupFixture& b) { return b.dir / "<a&b>"; },
                   "backup_dir\tmissing\nout\t@\nphotos_access\tok\nproblems\t1\n",
                   "{\"backup_dir\":\"missing\",\"out\":\"@\",\"photos_access\":\"ok\",\"problems\":1}\n", 2}),
    [](const auto& info) { return info.param.name; });

// The request "DB" is accepted, and the report names the manifest sqlite.
TEST(DoctorManifest, SqliteBackupShowsTheCanonicalName) {
  BackupFixture backup;
  backup.dir.write("a.jpg", "hello");
  backup.record({makeEntry("A1", "a.jpg", 5)}, "sqlite");
  FakeBridge bridge;
  // problems 0 and exit code 0, because the requested format matches the only manifest present.
  auto run = runCommand(cmdDoctor, {"--out", backup.path(), "--manifest", "DB", "--json"}, bridge);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"backup_dir\":\"ok\",\"entries\":1,\"failures\":0,\"manifest\":\"sqlite\",\"out\":\"" +
                         backup.path() + "\",\"photos_access\":\"ok\",\"problems\":0}\n");
}

// Doctor only looks: a manifest kept in the other format is reported, not
// converted.
TEST(DoctorManifest, TheOtherFormatIsAFindingAndStaysAsItIs) {
  BackupFixture backup;
  backup.dir.write("a.jpg", "hello");
  backup.record({makeEntry("A1", "a.jpg", 5)}, "jsonl");
  // Snapshot taken so the test can show the manifest is not rewritten.
  const std::string before = backup.dir.read("downloads.jsonl");
  FakeBridge bridge;
  // Asking for sqlite when only JSON lines exist: manifest reports what was read (jsonl) and
  // manifest_requested what was asked, with no problem counted.
  auto run = runCommand(cmdDoctor, {"--out", backup.path(), "--manifest", "sqlite", "--json"}, bridge);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"backup_dir\":\"ok\",\"entries\":1,\"failures\":0,\"manifest\":\"jsonl\","
                     "\"manifest_requested\":\"sqlite\",\"out\":\"" +
                         backup.path() + "\",\"photos_access\":\"ok\",\"problems\":0}\n");
  // The JSON-lines manifest is unchanged, and no database was created beside it.
  EXPECT_EQ(backup.dir.read("downloads.jsonl"), before);
  EXPECT_FALSE(backup.dir.exists("downloads.db"));
}

// The files each entry records, main and extra: one problem per entry
// whose file is gone or no longer its recorded size, whatever the manifest
// kind; an intact one is none.
TEST(DoctorFiles, MissingAndWrongSizedFilesAreProblems) {
  // The same backup is checked once under each manifest format; SCOPED_TRACE labels any failure
  // with the format.
  for (const std::string format : {"jsonl", "sqlite"}) {
    SCOPED_TRACE(format);
    BackupFixture backup;
    backup.dir.write("Trips/a.jpg", "hello");
    backup.dir.write("Trips/c.jpg", "abc");
    backup.dir.write("Trips/d.jpg", "dddd");
    backup.dir.write("Trips/e.jpg", "eeeeeee");
    // Empty file, while A5 records 3 bytes for it: wrong-size.
    backup.dir.write("Trips/e.aae", "");
    backup.dir.write("Trips/f.jpg", "ffffffff");
    backup.dir.write("Trips/f.mov", "movie!");
    // A4's main file is present at its 4 bytes, but the extra Trips/d.mov was never written:
    // missing.
    manifest::Entry live = makeEntry("A4", "Trips/d.jpg", 4);
    live.ExtraFiles = {{"Trips/d.mov", 9, ""}};
    manifest::Entry edited = makeEntry("A5", "Trips/e.jpg", 7);
    edited.ExtraFiles = {{"Trips/e.aae", 3, ""}};
    // A6 matches both its files (8 and 6 bytes), so it adds nothing.
    manifest::Entry intact = makeEntry("A6", "Trips/f.jpg", 8);
    intact.ExtraFiles = {{"Trips/f.mov", 6, ""}};
    // A1 has 5 bytes and is intact; A2's Trips/b.jpg was never written, so it is missing; A3's
    // file has 3 bytes against a recorded 10, so it is wrong-size. With A4 and A5 that makes 2
    // missing, 2 wrong-size and problems 4.
    backup.record({makeEntry("A1", "Trips/a.jpg", 5), makeEntry("A2", "Trips/b.jpg", 2),
                   makeEntry("A3", "Trips/c.jpg", 10), live, edited, intact},
                  format);
    FakeBridge bridge;

    auto run = runCommand(cmdDoctor, {"--out", backup.path(), "--manifest", format, "--json"}, bridge);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "{\"backup_dir\":\"ok\",\"entries\":6,\"failures\":0,\"files_missing\":2,"
                       "\"files_wrong_size\":2,\"manifest\":\"" +
                           format + "\",\"out\":\"" + backup.path() + "\",\"photos_access\":\"ok\",\"problems\":4}\n");
    // Warnings come in entry order and name the file, with the entry id in parentheses.
    EXPECT_EQ(run.err,
              "requesting photo library access...\naccess granted\n"
              "  ⚠ missing: Trips/b.jpg (A2)\n"
              "  ⚠ wrong-size: Trips/c.jpg (A3)\n"
              "  ⚠ missing: Trips/d.mov (A4)\n"
              "  ⚠ wrong-size: Trips/e.aae (A5)\n");
  }
}

// Two manifests side by side are a problem whichever is asked for: runs
// with the other --manifest would keep their own records.
TEST(DoctorManifest, TwoManifestsAreAProblem) {
  BackupFixture backup;
  // The recorded files are all there: the second manifest is the only problem.
  backup.dir.write("a.jpg", "aaaaa");
  backup.dir.write("b.jpg", "bbbbbb");
  backup.dir.write("c.jpg", "ccccccc");
  // The SQLite manifest records B2 and C3; every file is present at its recorded size.
  backup.record({makeEntry("B2", "b.jpg", 6), makeEntry("C3", "c.jpg", 7)}, "sqlite");
  // Written as it is: opening the JSON-lines manifest would convert the other.
  backup.dir.write("downloads.jsonl", R"({"id":"A1","filename":"a.jpg","size":5,"cloud":"local","exported":1})" "\n");
  FakeBridge bridge;
  // requested is the --manifest value, read the format doctor reports having read, other the
  // manifest it reports as manifest_other, and entries the number of entries read.
  struct Case {
    std::string requested, read, other;
    int64_t entries;
  };
  // The JSON-lines manifest holds only A1, so reading it gives 1 entry; the database gives 2.
  const Case cases[] = {{"jsonl", "jsonl", "downloads.db", 1}, {"sqlite", "sqlite", "downloads.jsonl", 2}};
  for (const Case& c : cases) {
    // The bridge is reused across both runs; it holds no backup state that matters here.
    auto run = runCommand(cmdDoctor, {"--out", backup.path(), "--manifest", c.requested, "--json"}, bridge);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_EQ(run.out, "{\"backup_dir\":\"ok\",\"entries\":" + std::to_string(c.entries) +
                           ",\"failures\":0,\"manifest\":\"" + c.read + "\",\"manifest_other\":\"" +
                           backup.dir / c.other + "\",\"out\":\"" + backup.path() +
                           "\",\"photos_access\":\"ok\",\"problems\":1}\n");
  }
}

// With an existing directory, an unknown format stops doctor with code 1 and no standard output.
TEST(DoctorManifest, UnknownFormatIsAnErrorOnlyWhenTheDirectoryExists) {
  BackupFixture backup;
  FakeBridge bridge;
  auto run = runCommand(cmdDoctor, {"--out", backup.path(), "--manifest", "xml"}, bridge);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.ends_with("error: unknown manifest format \"xml\" (use jsonl or sqlite)\n")) << run.err;

  // With a missing directory, the format is never checked: the report shows backup_dir missing and
  // exits 2.
  run = runCommand(cmdDoctor, {"--out", backup.dir / "gone", "--manifest", "xml"}, bridge);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "backup_dir\tmissing\nout\t" + backup.dir / "gone" + "\nphotos_access\tok\nproblems\t1\n");
}

// A standard output that refuses every byte.
class FailingBuf : public std::streambuf {
 protected:
  // Returning eof for every character and 0 from xsputn makes each write fail, so the ostream
  // using this buffer goes bad.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(DoctorOutput, UnwritableJsonOutputIsAnError) {
  FakeBridge bridge;
  FailingBuf buf;
  std::ostream out(&buf);
  std::ostringstream err;
  // Called directly rather than through runCommand so the failing stream can be passed in as
  // standard output.
  EXPECT_EQ(cmdDoctor({"--json"}, out, err, bridge), 1);
  EXPECT_TRUE(err.str().ends_with("error: cannot write the JSON output to standard output\n")) << err.str();
}

// Every album of the tree is listed, folders descended; those that fail
// are named on standard error and make one problem together.
TEST(DoctorLibrary, AlbumsThatCannotBeListedAreAProblem) {
  FakeBridge bridge;
  bridge.assetsByAlbum["A1"] = {testing::makeAsset("P1", "p1.jpg")};
  // A2 to A4 get empty asset lists, so only assetErrors makes an album fail.
  for (const char* id : {"A2", "A3", "A4"}) bridge.assetsByAlbum[id] = {};
  bridge.tree = {{"A1", "Trips", "album", {}},
                 {"A2", "Locked", "album", {}},
                 {"F1", "Family", "folder", {{"A3", "Listed Only", "album", {}}, {"A4", "Fine", "album", {}}}}};
  bridge.assetErrors["A2"] = Error{"cannot read directory Locked: permission denied"};
  bridge.assetErrors["A3"] = Error{"cannot read directory Family/Listed Only: permission denied"};

  auto text = runCommand(cmdDoctor, {}, bridge);
  EXPECT_EQ(text.code, 2);
  // unreadable_albums counts the two failing albums, but together they add only one problem.
  EXPECT_EQ(text.out, "photos_access\tok\nunreadable_albums\t2\nproblems\t1\n");
  EXPECT_EQ(text.err,
            "requesting photo library access...\naccess granted\n"
            "  ⚠ album Locked: cannot read directory Locked: permission denied\n"
            "  ⚠ album Listed Only: cannot read directory Family/Listed Only: permission denied\n");
  auto json = runCommand(cmdDoctor, {"--json"}, bridge);
  EXPECT_EQ(json.code, 2);
  EXPECT_EQ(json.out, "{\"photos_access\":\"ok\",\"problems\":1,\"unreadable_albums\":2}\n");

  // With the errors cleared, the same tree gives no problems, and the unreadable_albums line
  // disappears.
  bridge.assetErrors.clear();
  auto healthy = runCommand(cmdDoctor, {}, bridge);
  EXPECT_EQ(healthy.code, 0);
  EXPECT_EQ(healthy.out, "photos_access\tok\nproblems\t0\n");
}

// Directories of the library that hold a backup are left out of every
// backup, and their photos with them: each is named, and they are one
// problem. The backup checked is the library's to leave out, not one of them.
TEST(DoctorLibrary, NamesEachBackupInsideTheLibraryAsOneProblem) {
  BackupFixture backup;
  const std::string out = healthy(backup);
  FakeBridge bridge;
  // Two backup directories the fake bridge reports finding inside the library; each is named on
  // standard error, and together they count as one problem.
  bridge.skippedBackups = {"/library/Old backup", "/library/Trips/Copy"};
  auto run = runCommand(cmdDoctor, {"--out", out}, bridge);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, withOut("backup_dir\tok\nbackups_in_library\t2\nentries\t2\nfailures\t0\nmanifest\tjsonl\n"
                             "out\t@\nphotos_access\tok\nproblems\t1\n",
                             out));
  EXPECT_EQ(run.err,
            "requesting photo library access...\naccess granted\n"
            "  ⚠ backup inside the library, its photos not backed up: /library/Old backup\n"
            "  ⚠ backup inside the library, its photos not backed up: /library/Trips/Copy\n");
  // Doctor handed the bridge exactly the checked --out directory as the one backup to leave out of
  // the library tree.
  EXPECT_EQ(bridge.treeBackupDirs(), std::vector<std::string>{out});
}

}  // namespace
}  // namespace keepframe
