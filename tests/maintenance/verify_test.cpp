/*
 * Exercises the verify command end to end: each test builds a backup directory with BackupFixture,
 * records manifest entries for it, runs cmdVerify through runCommand and compares the exit code
 * and the exact stdout and stderr text. VerifyTest::file and writeSidecar lay down five-byte media
 * files and XMP sidecars rendered by renderXMP, whose text is then patched to simulate faulty
 * sidecars. FaultyFileSystem injects errors or hooks on chosen calls and paths and is handed to
 * runCommand as the FileSystem. Exit code 0 goes with the verified summary, 2 with findings or a
 * manifest that cannot account for the backup, 1 with usage or missing-backup errors, and 130 with
 * an interruption.
 */
#include "maintenance/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>

#include <cstdlib>
#include <sstream>

#include "backup_fixture.h"
#include "base/fs.h"
#include "base/options.h"
#include "base/paths.h"
#include "base/stop_request.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/sidecar_writer.h"
#include "sidecar/xmp.h"
#include "support/config_file.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"

namespace keepframe {
namespace {

using testing::kHelloSHA;

using testing::BackupFixture;
using testing::makeEntry;
using testing::runCommand;


class VerifyTest : public ::testing::Test {
 protected:
  // A media file of five bytes and, unless told otherwise, a sidecar as the
  // writer produces it.
  manifest::Entry file(const std::string& id, const std::string& path, bool sidecar = true) {
    // Every media file holds the five bytes "hello", so a recorded size of 5 and kHelloSHA match
    // it until a test changes the returned entry.
    backup.dir.write(path, "hello");
    // The exported name is the last path component; for "b.jpg", with no '/', rfind returns npos
    // and npos + 1 wraps to 0, so the whole path is used.
    if (sidecar) writeSidecar(id, path, path.substr(path.rfind('/') + 1));
    // The entry is returned by value, so tests can alter Size or Checksum before record() without
    // touching the file on disk.
    return makeEntry(id, path, 5, kHelloSHA);
  }

  // With the defaults the rendered XMP is written untouched; any other schema or an empty version
  // is spliced in afterwards by replacing attribute text.
  void writeSidecar(const std::string& id, const std::string& path, const std::string& exportedName,
                    const std::string& schema = "2", const std::string& version = "0.10.0") {
    xmpSidecarData d;
    d.AssetID = id;
    d.ExportedFilename = exportedName;
    d.KeepframeVersion = version;
    std::string doc = renderXMP(d);
    // The rendered document must contain exactly this attribute text: if find returned npos,
    // std::string::replace would throw std::out_of_range.
    if (schema != "2") {
      std::string from = "keepframe:xmpSchemaVersion=\"2\"";
      doc.replace(doc.find(from), from.size(), "keepframe:xmpSchemaVersion=\"" + schema + "\"");
    }
    // An empty version renders the generator as "keepframe " with a trailing space; replacing it
    // with an empty value leaves the sidecar with no generator for verify to find.
    if (version.empty()) {
      std::string from = "keepframe:sidecarGenerator=\"keepframe \"";
      doc.replace(doc.find(from), from.size(), "keepframe:sidecarGenerator=\"\"");
    }
    // Only the last extension is replaced: "Trips/ok.jpg" gives "Trips/ok.xmp", while "c1.jpg.x"
    // gives "c1.jpg.xmp", which is how a sidecar under the whole file name is placed.
    std::string stem = path.substr(0, path.rfind('.'));
    backup.dir.write(stem + ".xmp", doc);
  }

  BackupFixture backup;
};

// One entry per kind of fault, A01 to A13, each expected as one tab-separated line in manifest
// order; A01-ok produces no line.
TEST_F(VerifyTest, ReportsOneLineForEveryKindOfFault) {
  std::vector<manifest::Entry> entries;
  entries.push_back(file("A01-ok", "Trips/ok.jpg"));
  // Recorded but never written, so the file is absent on disk.
  entries.push_back(makeEntry("A02-missing", "Trips/missing.jpg", 5));
  backup.dir.write("zero.jpg", "");
  // The recorded size 7 and checksum "abc" never show: an empty file is reported only as
  // zero-byte.
  entries.push_back(makeEntry("A03-zero", "zero.jpg", 7, "abc"));
  entries.push_back(file("A04-size", "size.jpg"));
  // Only the manifest's copy changes; the disk still has five bytes, giving manifest=9 disk=5.
  entries.back().Size = 9;
  // Opening this file for reading fails below, but its size still matches, so only the --deep
  // checksum read reports it.
  entries.push_back(file("A05-unreadable", "unreadable.jpg"));
  entries.push_back(file("A06-checksum", "sum.jpg"));
  // Sixty-four 'f' characters have the length of a SHA-256 hex digest but differ from kHelloSHA.
  entries.back().Checksum = std::string(64, 'f');
  entries.push_back(file("A07-nosidecar", "nosidecar.jpg", false));
  entries.push_back(file("A08-emptysidecar", "emptysidecar.jpg", false));
  // An empty sidecar is reported as zero-byte rather than missing or unreadable.
  backup.dir.write("emptysidecar.xmp", "");
  entries.push_back(file("A09-unreadablesidecar", "Trips/unreadablesidecar.jpg"));
  entries.push_back(file("A10-otherasset", "otherasset.jpg", false));
  // The sidecar at otherasset.xmp is rendered for asset Z99, not for A10-otherasset.
  writeSidecar("Z99", "otherasset.jpg", "otherasset.jpg");
  entries.push_back(file("A11-schema", "schema.jpg", false));
  writeSidecar("A11-schema", "schema.jpg", "schema.jpg", "1");
  entries.push_back(file("A12-generator", "generator.jpg", false));
  writeSidecar("A12-generator", "generator.jpg", "generator.jpg", "2", "");
  entries.push_back(file("A13-renamed", "renamed.jpg", false));
  // The exported name IMG_0001.jpg differs from renamed.jpg, which only --strict reports.
  writeSidecar("A13-renamed", "renamed.jpg", "IMG_0001.jpg");
  backup.record(entries);

  // backup.dir / name gives the full path string that failPath matches against.
  const std::string unreadable = backup.dir / "unreadable.jpg";
  testing::FaultyFileSystem fs;
  fs.failPath(testing::FsCall::OpenRead, unreadable, EACCES);
  const std::string unreadableSidecar = backup.dir / "Trips/unreadablesidecar.xmp";
  // Read rather than OpenRead fails for the sidecar, so it opens but its content cannot be read:
  // sidecar-unreadable, not sidecar-missing.
  fs.failPath(testing::FsCall::Read, unreadableSidecar, EIO);

  // Passed as the FileSystem interface, so every run below sees the same two injected errors.
  FileSystem& files = fs;
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar", "--strict", "--deep"}, files);
  EXPECT_EQ(run.code, 2) << run.err;
  // Findings go to stdout only; stderr stays empty even with --deep and --strict.
  EXPECT_EQ(run.err, "");
  // A05 and A06 need --deep to appear, and A11 to A13 need --strict on top of --sidecar.
  EXPECT_EQ(run.out,
            "A02-missing\tTrips/missing.jpg\tmissing\n"
            "A03-zero\tzero.jpg\tzero-byte\n"
            "A04-size\tsize.jpg\tsize-mismatch\tmanifest=9\tdisk=5\n"
            "A05-unreadable\tunreadable.jpg\tchecksum-unreadable\n"
            "A06-checksum\tsum.jpg\tchecksum-mismatch\tmanifest=" + std::string(64, 'f') + "\tdisk=" + kHelloSHA + "\n"
            "A07-nosidecar\tnosidecar.xmp\tsidecar-missing\n"
            "A08-emptysidecar\temptysidecar.xmp\tsidecar-zero-byte\n"
            "A09-unreadablesidecar\tTrips/unreadablesidecar.xmp\tsidecar-unreadable\n"
            "A10-otherasset\totherasset.xmp\tsidecar-asset-mismatch\n"
            "A11-schema\tschema.xmp\tsidecar-schema-missing\n"
            "A12-generator\tgenerator.xmp\tsidecar-generator-missing\n"
            "A13-renamed\trenamed.xmp\tsidecar-filename-mismatch\n");

  // Without the options only the media checks run.
  run = runCommand(cmdVerify, {"--out", backup.path()}, files);
  // Without --sidecar and --deep only existence, zero-byte and size are checked, so the unreadable
  // and checksum entries pass.
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out,
            "A02-missing\tTrips/missing.jpg\tmissing\n"
            "A03-zero\tzero.jpg\tzero-byte\n"
            "A04-size\tsize.jpg\tsize-mismatch\tmanifest=9\tdisk=5\n");
  // --strict tightens only sidecar and --deep checks, so with neither given the output is the
  // same.
  EXPECT_EQ(runCommand(cmdVerify, {"--out", backup.path(), "--strict"}, files).out, run.out)
      << "--strict alone changes nothing";

  // --json: the same findings as one document, and nothing else.
  run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar", "--json"}, files);
  EXPECT_EQ(run.code, 2);
  // entries counts all 13 recorded entries whether or not they failed; a size mismatch's extra
  // fields become "manifest" and "disk" string members.
  EXPECT_EQ(
      run.out,
      "{\"entries\":13,\"ok\":false,\"problems\":["
      "{\"id\":\"A02-missing\",\"path\":\"Trips/missing.jpg\",\"problem\":\"missing\"},"
      "{\"id\":\"A03-zero\",\"path\":\"zero.jpg\",\"problem\":\"zero-byte\"},"
      "{\"id\":\"A04-size\",\"path\":\"size.jpg\",\"problem\":\"size-mismatch\",\"manifest\":\"9\",\"disk\":\"5\"},"
      "{\"id\":\"A07-nosidecar\",\"path\":\"nosidecar.xmp\",\"problem\":\"sidecar-missing\"},"
      "{\"id\":\"A08-emptysidecar\",\"path\":\"emptysidecar.xmp\",\"problem\":\"sidecar-zero-byte\"},"
      "{\"id\":\"A09-unreadablesidecar\",\"path\":\"Trips/unreadablesidecar.xmp\","
      "\"problem\":\"sidecar-unreadable\"},"
      "{\"id\":\"A10-otherasset\",\"path\":\"otherasset.xmp\",\"problem\":\"sidecar-asset-mismatch\"}]}\n");

  // Without --strict the sidecar only has to exist and name the asset.
  run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar"}, files);
  // Without --strict, A11 to A13 pass although their schema, generator or exported name is wrong.
  EXPECT_EQ(run.out,
            "A02-missing\tTrips/missing.jpg\tmissing\n"
            "A03-zero\tzero.jpg\tzero-byte\n"
            "A04-size\tsize.jpg\tsize-mismatch\tmanifest=9\tdisk=5\n"
            "A07-nosidecar\tnosidecar.xmp\tsidecar-missing\n"
            "A08-emptysidecar\temptysidecar.xmp\tsidecar-zero-byte\n"
            "A09-unreadablesidecar\tTrips/unreadablesidecar.xmp\tsidecar-unreadable\n"
            "A10-otherasset\totherasset.xmp\tsidecar-asset-mismatch\n");
}

// A clean backup prints only the count of verified entries, with every check switched on.
TEST_F(VerifyTest, CleanBackupPrintsTheSummary) {
  backup.record({file("A1", "Trips/2024/a.jpg"), file("A2", "b.jpg")});
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar", "--strict", "--deep"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "verified\t2\n");
  // With --json and no findings a full document is still printed, with ok true and an empty
  // problems array.
  run = runCommand(cmdVerify, {"--out", backup.path(), "--json"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "{\"entries\":2,\"ok\":true,\"problems\":[]}\n");
}

TEST_F(VerifyTest, AStopRequestEndsTheCheckBetweenEntriesWithoutTheSummary) {
  backup.record({file("A1", "a.jpg"), file("A2", "b.jpg"), file("A3", "c.jpg")});
  int looked = 0;
  // Ctrl-C while the first entry's file is looked at.
  testing::FaultyFileSystem fs;
  // The hook runs before each Stat call; the first stat of a .jpg requests a stop, as a Ctrl-C
  // handler would, in the middle of checking A1.
  fs.before(testing::FsCall::Stat, [&](const std::string& path) {
    // Because && short-circuits, looked is incremented only for .jpg paths, so it counts media
    // stats only.
    if (path.ends_with(".jpg") && ++looked == 1) requestStop();
  });
  auto run = runCommand(cmdVerify, {"--out", backup.path()}, static_cast<FileSystem&>(fs));
  // The stop request is process-wide state, so it is cleared at once and later tests do not start
  // with a pending stop.
  clearStopRequest();
  // The entry being checked when the stop came still completes and counts, then the loop ends
  // before the second: 1 of 3, no summary on stdout.
  EXPECT_EQ(run.code, 130);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "interrupted: 1 of 3 entries verified\n");
  // No other media file is stat'ed after the stop.
  EXPECT_EQ(looked, 1);
}

// A backup with no manifest and no files verifies zero entries, and reading it must not create
// downloads.jsonl.
TEST_F(VerifyTest, EmptyBackupVerifiesZeroEntriesAndGainsNoFile) {
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "verified\t0\n");
  EXPECT_FALSE(backup.dir.exists("downloads.jsonl"));
}

// "verified" certifies the backup: a manifest that does not account for
// it, or a mistyped --out, never earns it.
TEST_F(VerifyTest, AManifestThatDoesNotAccountForTheBackupFails) {
  // Each case sets up its own backup and names the exit code and exact stderr it must produce.
  struct Case {
    std::string name;
    std::function<void(BackupFixture&)> setUp;
    int code;
    std::string err;  // "{dir}" is the backup
  };
  const Case cases[] = {
      {"no manifest", [](BackupFixture& b) { b.dir.write("a.jpg", "hello"); }, 2,
       "error: {dir} holds files but no manifest (downloads.jsonl or downloads.db); those files cannot be "
       "verified\n"},
      {"empty manifest",
       [](BackupFixture& b) {
         b.dir.write("a.jpg", "hello");
         // A manifest holding only a newline counts as recording no files.
         b.dir.write("downloads.jsonl", "\n");
       },
       2, "error: {dir}/downloads.jsonl records no files, but {dir} holds files; those files cannot be verified\n"},
      {"damaged line",
       [](BackupFixture& b) {
         b.dir.write("a.jpg", "hello");
         b.record({makeEntry("A1", "a.jpg", 5)});
         // A valid entry followed by a truncated JSON line; the error counts the one unreadable
         // entry.
         b.dir.write("downloads.jsonl", b.dir.read("downloads.jsonl") + "{\"id\":\"A2\",\n");
       },
       2, "error: {dir}/downloads.jsonl has 1 unreadable entry; those files cannot be verified (keepframe manifest repair salvages the rest)\n"},
  };
  // A fresh BackupFixture per case keeps the setups apart from each other and from the shared one.
  for (const Case& c : cases) {
    BackupFixture b;
    c.setUp(b);
    auto run = runCommand(cmdVerify, {"--out", b.path()});
    std::string err = c.err;
    // Each pass replaces the first remaining "{dir}", five characters long, with the backup path
    // until none is left.
    for (size_t at; (at = err.find("{dir}")) != std::string::npos;) err.replace(at, 5, b.path());
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_EQ(run.err, err) << c.name;
    // Not even the word "verified" may reach stdout when the manifest cannot account for the
    // backup.
    EXPECT_EQ(run.out.find("verified"), std::string::npos) << c.name << ": " << run.out;
  }

  // A nonexistent --out exits 1 with the system's error text, and verify must not create that
  // directory.
  auto typo = runCommand(cmdVerify, {"--out", backup.dir / "typo"});
  EXPECT_EQ(typo.code, 1);
  EXPECT_EQ(typo.err, "error: no backup at " + (backup.dir / "typo") + ": no such file or directory\n");
  EXPECT_FALSE(backup.dir.exists("typo"));
}

// Checksums are compared as text: an upper-cased digest is a mismatch, while an empty checksum is
// simply not compared.
TEST_F(VerifyTest, ChecksumsCompareAsExactText) {
  manifest::Entry upper = file("A1", "a.jpg");
  // The char is cast to unsigned char before std::toupper, whose argument must be representable as
  // unsigned char or be EOF.
  for (char& c : upper.Checksum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  manifest::Entry none = file("A2", "b.jpg");
  none.Checksum.clear();
  backup.record({upper, none});
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--deep"});
  EXPECT_EQ(run.code, 2);
  // Only A1 produces a line; A2, with its checksum cleared, has nothing to compare.
  EXPECT_EQ(run.out, "A1\ta.jpg\tchecksum-mismatch\tmanifest=" + upper.Checksum + "\tdisk=" + kHelloSHA + "\n");
}

// A file that grew since it was recorded is as wrong as one that shrank.
TEST_F(VerifyTest, AFileLargerOrSmallerThanRecordedIsASizeMismatch) {
  manifest::Entry grown = file("A1", "grown.jpg");  // five bytes on disk
  // Three recorded against five on disk.
  grown.Size = 3;
  manifest::Entry shrunk = file("A2", "shrunk.jpg");
  shrunk.Size = 8;
  backup.record({grown, shrunk, file("A3", "same.jpg")});
  auto run = runCommand(cmdVerify, {"--out", backup.path()});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out,
            "A1\tgrown.jpg\tsize-mismatch\tmanifest=3\tdisk=5\n"
            "A2\tshrunk.jpg\tsize-mismatch\tmanifest=8\tdisk=5\n");
}

// A damaged record naming a file outside the backup: the file there, even
// of the recorded size, is not in the backup.
TEST_F(VerifyTest, AFileOutsideTheBackupIsReportedNotVerified) {
  // The recorded path begins with "../" and so leads out of the backup; the file it reaches
  // matches in size and checksum but is still reported.
  testing::ScratchDir elsewhere;
  elsewhere.write("taken.jpg", "hello");
  const std::string outside = "../" + paths::base(elsewhere.path()) + "/taken.jpg";
  // "..dots.jpg" starts with two dots but is not a ".." component, so it stays inside the backup
  // and passes.
  backup.record({makeEntry("A1", outside, 5, kHelloSHA), file("A2", "Trips/..dots.jpg")});
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--deep"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "A1\t" + outside + "\toutside-backup\n");
}

TEST_F(VerifyTest, RecordedSizeZeroIsNeverAMismatch) {
  manifest::Entry e = file("A1", "a.jpg");
  // A recorded size of 0 skips the size comparison even though the file holds five bytes.
  e.Size = 0;
  backup.record({e});
  EXPECT_EQ(runCommand(cmdVerify, {"--out", backup.path()}).out, "verified\t1\n");
}

TEST_F(VerifyTest, EntryWithoutPathIsPassedOverButCounted) {
  // One entry has neither Path nor Filename, the other keeps only its Filename; both are counted
  // in the summary and neither produces a finding, even under --sidecar --strict.
  manifest::Entry nameless = makeEntry("A2", "", 5);
  nameless.Filename.clear();
  manifest::Entry byName = file("A1", "a.jpg");
  byName.Path.clear();
  backup.record({byName, nameless});
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar", "--strict"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "verified\t2\n");
}

// Sidecars made by the real writer, not by the test helper, must pass every check verify has.
TEST_F(VerifyTest, SidecarOfTheWriterPassesStrictChecks) {
  testing::FakeBridge bridge;
  Asset asset = testing::makeAsset("4A2F/L0/001", "IMG_0001.HEIC");
  // The asset carries a location and one photo resource, so the written sidecars are not minimal
  // ones.
  asset.Location = AssetLocation{1, 2, 3, 4};
  asset.Resources = {{"photo", "IMG_0001.HEIC", "public.heic", true, 10}};
  backup.dir.write("Family/Trips/IMG_0001.jpg", "hello");
  SidecarOptions opts;
  opts.xmp = true;
  // Both XMP and JSON sidecars are written, so --strict has to accept each of them.
  opts.json = true;
  ExportResult result;
  result.Filename = "IMG_0001.jpg";
  result.Size = 5;
  result.Cloud = "local";
  // The writer puts the file and its sidecars under Family/Trips, the same place the manifest
  // entry recorded below points to.
  ASSERT_TRUE(writeSidecarIfNeeded(result, pendingAsset{asset, backup.path(), backup.dir / "Family/Trips", "Trips"},
                                   SidecarRun{testing::realFs(), opts, false, &bridge, nullptr}));
  backup.record({makeEntry("4A2F/L0/001", "Family/Trips/IMG_0001.jpg", 5, kHelloSHA)});
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar", "--strict", "--deep"});
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out, "verified\t1\n");
}

TEST_F(VerifyTest, SidecarSearchMatchesTheWrittenFormOfTheID) {
  backup.dir.write("a.jpg", "hello");
  // The ID holds & and a double quote, characters that are escaped in XML attribute values.
  writeSidecar("odd&\"id", "a.jpg", "a.jpg");
  std::ostringstream out;
  VerifyFindings findings(&out);
  // verifySidecar returns the number of findings it wrote; the search compares against the written
  // form of the ID, so the real ID is found and nothing is printed.
  EXPECT_EQ(verifySidecar(testing::realFs(), findings, backup.path(), "odd&\"id", "a.jpg", {}, true), 0);
  EXPECT_EQ(out.str(), "");
  // "odd" is a prefix of the written ID but not the ID, so it counts as a mismatch: one finding,
  // printed through the VerifyFindings to out.
  EXPECT_EQ(verifySidecar(testing::realFs(), findings, backup.path(), "odd", "a.jpg", {}, true), 1);
  EXPECT_EQ(out.str(), "odd\ta.xmp\tsidecar-asset-mismatch\n");
}

// --deep on files without a recorded checksum compares nothing for them,
// a flipped byte included, and says so; --strict makes it a failure.
TEST_F(VerifyTest, DeepSaysHowManyFilesItCouldNotCheck) {
  backup.dir.write("sum.jpg", "hello");
  backup.dir.write("flipped.jpg", "hellO");  // backed up as "hello"
  backup.dir.write("flipped.mov", "movie");
  manifest::Entry flipped = makeEntry("A2", "flipped.jpg", 5);
  flipped.ExtraFiles.push_back({"flipped.mov", 5, ""});
  // flipped.jpg and its extra file flipped.mov have no checksum, so two files go unchecked and the
  // changed byte goes unnoticed; only sum.jpg is compared.
  backup.record({makeEntry("A1", "sum.jpg", 5, kHelloSHA), flipped});
  const std::string twoFiles =
      "no recorded checksum for 2 files, so --deep could not check them (back up with --checksum sha256 to record "
      "checksums)\n";
  struct Case {
    std::vector<std::string> options;
    int code;
    std::string out;
    std::string err;
  };
  // --strict turns the warning into an error with exit 2 and no summary line; --json adds the
  // unchecked count to the document.
  const Case cases[] = {
      {{"--deep"}, 0, "verified\t2\n", "warning: " + twoFiles},
      {{"--deep", "--strict"}, 2, "", "error: " + twoFiles},
      {{"--deep", "--json"}, 0, "{\"entries\":2,\"ok\":true,\"problems\":[],\"unchecked\":2}\n", "warning: " + twoFiles},
      {{"--deep", "--strict", "--json"}, 2, "{\"entries\":2,\"ok\":false,\"problems\":[],\"unchecked\":2}\n",
       "error: " + twoFiles},
      // Without --deep nothing was to be compared.
      {{"--strict"}, 0, "verified\t2\n", ""},
      {{"--json"}, 0, "{\"entries\":2,\"ok\":true,\"problems\":[]}\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--out", backup.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto run = runCommand(cmdVerify, args);
    // Labels any failure with the options of the case that produced it.
    SCOPED_TRACE(::testing::PrintToString(c.options));
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// With one unchecked file the message uses "1 file" and "it".
TEST_F(VerifyTest, DeepNamesOneFileWithoutChecksumInTheSingular) {
  backup.dir.write("a.jpg", "hello");
  backup.dir.write("b.jpg", "hello");
  backup.record({makeEntry("A1", "a.jpg", 5, kHelloSHA), makeEntry("A2", "b.jpg", 5)});
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--deep"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "verified\t2\n");
  EXPECT_EQ(run.err,
            "warning: no recorded checksum for 1 file, so --deep could not check it (back up with --checksum sha256 "
            "to record checksums)\n");
}

// Sidecars are read whole: an XMP sidecar cut short and a JSON sidecar that
// does not parse are unreadable, though both name the asset early on; a
// JSON sidecar need not be there, but one that is must be the asset's.
TEST_F(VerifyTest, SidecarsAreReadWhole) {
  // A JSON sidecar holding nothing but the asset ID.
  auto jsonOf = [](const std::string& id) {
    xmpSidecarData d;
    d.AssetID = id;
    return renderJSONSidecar(d);
  };
  std::vector<manifest::Entry> entries;
  entries.push_back(file("B1-cut", "b1.jpg"));
  const std::string whole = backup.dir.read("b1.xmp");
  // The XMP is cut to half its length; it still names the asset but no longer parses whole.
  backup.dir.write("b1.xmp", whole.substr(0, whole.size() / 2));
  entries.push_back(file("B2-jsoncut", "b2.jpg"));
  const std::string json = jsonOf("B2-jsoncut");
  backup.dir.write("b2.json", json.substr(0, json.size() / 2));
  entries.push_back(file("B3-jsonother", "b3.jpg"));
  // A complete JSON sidecar naming another asset is a mismatch, not an unreadable file.
  backup.dir.write("b3.json", jsonOf("Z99"));
  entries.push_back(file("B4-jsonok", "b4.jpg"));
  // A complete JSON sidecar for its own asset, so B4 produces no line.
  backup.dir.write("b4.json", jsonOf("B4-jsonok"));
  entries.push_back(file("B5-jsonempty", "b5.jpg"));
  // An empty JSON sidecar is reported as zero-byte, like an empty XMP.
  backup.dir.write("b5.json", "");
  entries.push_back(file("B6-bothbad", "b6.jpg"));
  backup.dir.write("b6.xmp", "<x:xmpmeta keepframe:assetID=\"B6-bothbad\">");
  // Both sidecars are broken, giving two lines for B6, the XMP first.
  backup.dir.write("b6.json", "{\"AssetID\": \"B6-bothbad\"");
  entries.push_back(file("B7-xmptrailing", "b7.jpg"));
  // A second document after a complete one makes the XMP unreadable.
  backup.dir.write("b7.xmp", backup.dir.read("b7.xmp") + "<x:xmpmeta/>");
  backup.record(entries);

  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out,
            "B1-cut\tb1.xmp\tsidecar-unreadable\n"
            "B2-jsoncut\tb2.json\tsidecar-unreadable\n"
            "B3-jsonother\tb3.json\tsidecar-asset-mismatch\n"
            "B5-jsonempty\tb5.json\tsidecar-zero-byte\n"
            "B6-bothbad\tb6.xmp\tsidecar-unreadable\n"
            "B6-bothbad\tb6.json\tsidecar-unreadable\n"
            "B7-xmptrailing\tb7.xmp\tsidecar-unreadable\n");
}

// An original's own .xmp (another program's) holds the plain sidecar name;
// verify looks for keepframe's under the whole name, as the writer put it.
TEST_F(VerifyTest, SidecarOfAnAssetWithItsOwnXmpHasTheWholeName) {
  // Writes another program's .xmp under the plain stem, and records it as an extra file of the
  // entry with its size and no checksum.
  auto withOwnXmp = [&](const std::string& id, const std::string& stem, const std::string& ownXmp) {
    backup.dir.write(stem + ".xmp", ownXmp);
    backup.dir.write(stem + ".jpg", "hello");
    manifest::Entry e = makeEntry(id, stem + ".jpg", 5);
    e.ExtraFiles.push_back({stem + ".xmp", static_cast<int64_t>(ownXmp.size()), ""});
    return e;
  };
  std::vector<manifest::Entry> entries;
  entries.push_back(withOwnXmp("C1-placed", "c1", "<x:xmpmeta/>"));
  // The path "c1.jpg.x" makes writeSidecar use the stem c1.jpg, so keepframe's sidecar lands in
  // c1.jpg.xmp beside the own c1.xmp.
  writeSidecar("C1-placed", "c1.jpg.x", "c1.jpg");  // c1.jpg.xmp
  // Its own .xmp names it, but is not where keepframe's sidecar lives.
  std::string ownNamingIt = "<x:xmpmeta><rdf:Description keepframe:assetID=\"C2-absent\"/></x:xmpmeta>";
  // C2 has no sidecar under the whole name; its own c2.xmp names it but is not accepted in its
  // place.
  entries.push_back(withOwnXmp("C2-absent", "c2", ownNamingIt));
  backup.record(entries);
  auto run = runCommand(cmdVerify, {"--out", backup.path(), "--sidecar", "--strict"});
  EXPECT_EQ(run.code, 2);
  // C1 passes, and C2 is reported missing under c2.jpg.xmp.
  EXPECT_EQ(run.out, "C2-absent\tc2.jpg.xmp\tsidecar-missing\n");
}

TEST_F(VerifyTest, SidecarSwitchFromTheConfigurationIsABoolean) {
  backup.record({file("A1", "a.jpg", false)});
  // The value "xmp" does not switch sidecar checks on, so A1 verifies; "true" does, and the
  // missing sidecar is reported.
  for (auto [value, expected] : {std::pair{"xmp", "verified\t1\n"}, std::pair{"true", "A1\ta.xmp\tsidecar-missing\n"}}) {
    // The config file's path goes through KEEPFRAME_CONFIG, and resetConfig drops the loaded
    // configuration so each run reads the new file.
    setenv("KEEPFRAME_CONFIG", backup.dir.write("config.toml", std::string("sidecar = ") + value + "\n").c_str(), 1);
    resetConfig();
    auto run = runCommand(cmdVerify, {"--out", backup.path()});
    EXPECT_EQ(run.out, expected) << value;
  }
  // Restores the state with no user configuration for the tests that follow.
  testing::useNoUserConfig();
}

TEST_F(VerifyTest, UsageErrors) {
  auto run = runCommand(cmdVerify, {"--sidecar"});
  EXPECT_EQ(run.code, 1);
  // Without --out, verify stops with a usage error, exit 1.
  EXPECT_EQ(run.err, "error: --out is required\n");
  run = runCommand(cmdVerify, {"--out", backup.path(), "--manifest", "yaml"});
  EXPECT_EQ(run.code, 1);
  // An unknown --manifest format is rejected before anything is written to stdout.
  EXPECT_EQ(run.err, "error: unknown manifest format \"yaml\" (use jsonl or sqlite)\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace keepframe
