// backup-all end to end: the built program on a generated folder library.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <set>
#include <unistd.h>

#include "base/fs.h"
#include "base/json_reader.h"
#include "base/paths.h"
#include "support/process.h"
#include "support/sample_media/sample_media.h"
#include "support/scratch_dir.h"
#include "support/built_programs.h"

namespace keepframe {
namespace {

using testing::Process;
using testing::ProcessResult;
using testing::runProcess;

using testing::sampleTool;

// Every regular file below `dir`, relative to `root`.
void listFiles(const std::string& root, const std::string& dir, std::set<std::string>& files) {
  // Walks depth first, recursing into each subdirectory. A directory that cannot be opened adds
  // nothing, so a missing staging directory yields an empty set, not an error.
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return;
  while (dirent* entry = ::readdir(handle)) {
    std::string name = entry->d_name;
    // readdir also returns the self and parent entries, and following them would recurse without
    // end.
    if (name == "." || name == "..") continue;
    std::string full = paths::join({dir, name});
    // An entry whose status cannot be read, for example one removed between readdir and this call
    // by a running export, is skipped.
    auto info = fs::lstatFile(full);
    if (!info) continue;
    if (info->isDir) {
      listFiles(root, full, files);
    } else {
      // Anything that is not a directory is recorded relative to root. With root "/s/backup" and
      // full "/s/backup/Trips/a.jpg" the entry is "Trips/a.jpg", so results compare directly with
      // manifest paths.
      files.insert(*paths::rel(root, full));
    }
  }
  ::closedir(handle);
}

// The width and height in a JPEG's frame header, as "WxH"; "" when the
// bytes are not a JPEG with one.
std::string jpegSize(const std::string& bytes) {
  // Goes through unsigned char so that bytes 0x80 and above read as 128..255 rather than as
  // negative values.
  auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  // A JPEG starts with the bytes FF D8. Anything shorter than four bytes, or without that start,
  // is rejected.
  if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return "";
  size_t at = 2;
  // Each segment begins with an FF marker byte. The bound keeps at+8, the last byte a frame header
  // read needs, inside the buffer. The walk stops at the first position not holding FF.
  while (at + 9 < bytes.size() && byte(at) == 0xFF) {
    const unsigned marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Markers C0 through CF are start-of-frame headers, except C4, C8 and CC, which share the
    // range but carry other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // After the marker, a frame header holds a two-byte length and a one-byte precision, then
      // big-endian height and width. Bytes 00 F0 01 40 at at+5..at+8 give height 240 and width
      // 320, so the result is "320x240".
      const unsigned height = (byte(at + 5) << 8) | byte(at + 6);
      const unsigned width = (byte(at + 7) << 8) | byte(at + 8);
      return std::to_string(width) + "x" + std::to_string(height);
    }
    // Skips the marker plus the segment. The segment's big-endian length counts itself but not the
    // marker, so a length of 16 moves at forward by 18.
    at += 2 + ((byte(at + 2) << 8) | byte(at + 3));
  }
  return "";
}

// A process's state letter from /proc ('T' when stopped, 'Z' when it has
// ended), or '?' when there is no such process.
char processState(int pid) {
  // A missing stat file means no such pid, and the answer is then '?'.
  auto stat = fs::readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return '?';
  // The command name in parentheses may itself contain ')' or spaces, so the last ')' is searched
  // for. The state letter follows it after one space: in "1234 (keepframe) T 1 ...", ')' is at 15
  // and 'T' at 17.
  const size_t nameEnd = stat->rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < stat->size() ? (*stat)[nameEnd + 2] : '?';
}

// Each test gets its own fixture, and so its own scratch directory. That directory holds the
// generated library, the backup, and the program's home and cache. The built program runs against
// them through env.
class BackupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pointing HOME and XDG_CACHE_HOME into the scratch directory keeps every run away from the
    // real user's home and cache.
    env = {{"KEEPFRAME_LIBRARY", library()}, {"HOME", scratch / "home"}, {"XDG_CACHE_HOME", scratch / "cache"}};
  }

  void makeLibrary(int photos, const std::string& size) {
    // The sample tool writes the generated library into library(). photos sets how many photos it
    // makes and size sets their stored pixel size.
    ProcessResult made = runProcess({sampleTool, library(), "--photos", std::to_string(photos), "--size", size});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  ProcessResult keepframe(std::vector<std::string> args) {
    // The built program's path goes first, so callers pass only the command and its options. Every
    // run gets env.
    args.insert(args.begin(), KEEPFRAME_BINARY);
    return runProcess(args, env);
  }

  // How many assets backup-all would export, by its dry run.
  size_t plannedAssets() {
    // A dry run prints one line per asset it would export, so counting newlines gives the asset
    // count without writing anything.
    ProcessResult dry = keepframe({"backup-all", "--out", backup(), "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    return std::count(dry.out.begin(), dry.out.end(), '\n');
  }

  std::string library() const { return scratch / "library"; }
  std::string backup() const { return scratch / "backup"; }

  // The paths the manifest records, by asset.
  std::map<std::string, std::string> manifestPaths() const {
    // With no manifest file the map stays empty.
    std::map<std::string, std::string> paths;
    auto content = fs::readFile(paths::join({backup(), "downloads.jsonl"}));
    if (!content) return paths;
    JsonParser parser;
    size_t start = 0;
    while (start < content->size()) {
      // The last line may have no newline, and it then ends at the end of the content.
      size_t end = content->find('\n', start);
      if (end == std::string::npos) end = content->size();
      auto line = parser.parse(std::string_view(*content).substr(start, end - start));
      // start advances before the parse check, so a line that does not parse is skipped without
      // stalling. For content "a\nb\n" the lines are "a" and "b", and start stops at 4, the size.
      start = end + 1;
      if (!line) continue;
      std::string id, path;
      // Lines missing either an id or a path are ignored. For a repeated id, the later line wins.
      if (JsonObjectReader(*line).read("id", id).read("path", path).finish()) paths[id] = path;
    }
    return paths;
  }

  // Exported media files in the backup (bookkeeping files left out).
  std::set<std::string> mediaFiles() const {
    std::set<std::string> files;
    listFiles(backup(), backup(), files);
    std::set<std::string> media;
    for (const std::string& f : files) {
      // Besides the named manifest, failure list and log, anything starting with ".keepframe" is
      // skipped. That covers every path inside the ".keepframe-tmp" staging directory.
      if (f == "downloads.jsonl" || f == "failures.jsonl" || f == "export.log" || f.rfind(".keepframe", 0) == 0) {
        continue;
      }
      media.insert(f);
    }
    return media;
  }

  void expectManifestMatchesDisk() {
    std::set<std::string> recorded;
    // This compares sets, so two assets recorded under one path would count once.
    // expectOneFilePerAsset checks the counts separately.
    for (const auto& [id, path] : manifestPaths()) recorded.insert(path);
    EXPECT_EQ(recorded, mediaFiles());
    std::set<std::string> staging;
    listFiles(backup(), backup() + "/.keepframe-tmp", staging);
    // The streamed message is evaluated only when the expectation fails, which is exactly when the
    // set has a first element to print.
    EXPECT_TRUE(staging.empty()) << *staging.begin();
  }

  // The backup holds one file per asset, each recorded, and nothing else
  // that cleanup would remove.
  void expectOneFilePerAsset(size_t assets) {
    // The counts are checked on top of set equality, so a duplicate path or an extra file shows up
    // as a mismatch.
    EXPECT_EQ(manifestPaths().size(), assets);
    EXPECT_EQ(mediaFiles().size(), assets);
    expectManifestMatchesDisk();
    ProcessResult orphans = keepframe({"cleanup", "--out", backup(), "--dry-run"});
    EXPECT_EQ(orphans.exitCode, 0) << orphans.err;
    // Cleanup's dry run must find nothing to remove, skip or leave as foreign. Any unrecorded file
    // in the backup would raise the first count.
    EXPECT_EQ(orphans.out, "would remove\t0\nskipped\t0\nnot ours\t0\n");
  }

  testing::ScratchDir scratch;
  // The environment for every keepframe run, filled in SetUp.
  std::map<std::string, std::string> env;
};

TEST_F(BackupEndToEnd, SecondRunSkipsEverything) {
  makeLibrary(8, "320x240");
  ProcessResult dry = keepframe({"backup-all", "--out", backup(), "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  // Counted from the dry run, not from the photo count, because the next assertion requires more
  // than the 8 photos asked for.
  const size_t assets = std::count(dry.out.begin(), dry.out.end(), '\n');
  ASSERT_GT(assets, 8u);

  ProcessResult first = keepframe({"backup-all", "--out", backup(), "--json", "--concurrency", "2"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // With the backup empty, every planned asset is exported and none fails or remains, so exported
  // and total both equal the dry run's count.
  EXPECT_EQ(first.out,
            "{\"exported\":" + std::to_string(assets) + ",\"failed\":0,\"total\":" + std::to_string(assets) +
                ",\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0}\n");
  std::map<std::string, std::string> recorded = manifestPaths();
  EXPECT_EQ(recorded.size(), assets);
  expectManifestMatchesDisk();
  // Albums nested in folders become nested directories.
  bool nested = false;
  // A path with two or more slashes sits at least two directories deep, as in
  // "Family/Trips/a.jpg". One such path is enough.
  for (const auto& [id, path] : recorded) nested |= std::count(path.begin(), path.end(), '/') >= 2;
  EXPECT_TRUE(nested);

  ProcessResult second = keepframe({"backup-all", "--out", backup(), "--json"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // Everything is already backed up, so nothing counts towards total, and stderr reports every
  // asset as skipped.
  EXPECT_EQ(second.out,
            "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
  EXPECT_NE(second.err.find("indexed 0 files (" + std::to_string(assets) + " skipped)"), std::string::npos)
      << second.err;

  ProcessResult verify = keepframe({"verify", "--out", backup()});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// --size is the longer side of every preview, after orientation: 640x480
// photos become 200x150, the photo turned on its side (640x240 as stored)
// 75x200.
TEST_F(BackupEndToEnd, PreviewsHaveTheSizeAsked) {
  // Both a single-album export and backup-all must scale their previews to 200 on the longer side.
  makeLibrary(8, "640x480");
  const std::vector<std::vector<std::string>> runs = {
      {"export", "--album-id", "Birthday Party", "--size", "200"},
      {"backup-all", "--size", "200"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> command = args;
    command.insert(command.end(), {"--out", backup()});
    ProcessResult run = keepframe(command);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> sizes;
    for (const std::string& file : mediaFiles()) {
      auto bytes = fs::readFile(paths::join({backup(), file}));
      ASSERT_TRUE(bytes) << file;
      // A set keeps only distinct sizes, so the check below needs every preview to be one of the
      // two sizes and both sizes to occur.
      sizes.insert(jpegSize(*bytes));
    }
    // The scale is 200/640. 640x480 becomes 200x150. The side-turned photo is 240 wide and 640
    // tall after orientation, so it becomes 75x200.
    EXPECT_EQ(sizes, (std::set<std::string>{"200x150", "75x200"}));
    // Emptied so the second command starts with no backup and its files are not mixed with the
    // first's.
    ASSERT_TRUE(fs::removeAll(backup()));
  }
}

TEST_F(BackupEndToEnd, InterruptWindsDownAndARerunCompletes) {
  // Forty photos at 1600x1200 keep the run busy long enough for the signal to arrive mid-export.
  makeLibrary(40, "1600x1200");
  Process run({KEEPFRAME_BINARY, "backup-all", "--out", backup(), "--concurrency", "2"}, env);
  // The signal is sent only after the first "✅" appears on stderr, so the run is interrupted after
  // it has begun exporting.
  ASSERT_TRUE(run.waitForStderr("✅", std::chrono::seconds(60)));
  run.sendSignal(SIGINT);
  ProcessResult interrupted = run.wait();
  const std::string notice = "\nreceived signal, finishing current file...\n";
  ASSERT_NE(interrupted.err.find(notice), std::string::npos) << interrupted.err;
  // The first and last occurrence match only when the notice is printed exactly once.
  EXPECT_EQ(interrupted.err.find(notice), interrupted.err.rfind(notice));
  // The run wound down by itself and said what it did: every file it counts
  // is in the manifest, and every file in the backup.
  EXPECT_EQ(interrupted.signal, 0);
  // Exit status 130 with no terminating signal shows that the program caught SIGINT and exited on
  // its own.
  EXPECT_EQ(interrupted.exitCode, 130) << interrupted.err;
  EXPECT_NE(interrupted.err.find(" not exported; run the same command again to continue\n"), std::string::npos)
      << interrupted.err;
  // Exports abandoned because of the interrupt must not be written to failures.jsonl.
  EXPECT_FALSE(fs::statFile(paths::join({backup(), "failures.jsonl"}))) << "the abandoned exports did not fail";
  expectManifestMatchesDisk();
  const size_t before = manifestPaths().size();
  // The count in the printed summary must equal what the manifest actually holds.
  EXPECT_NE(interrupted.err.find("\nexported " + std::to_string(before) + " preview files across "), std::string::npos)
      << interrupted.err;

  ProcessResult rerun = keepframe({"backup-all", "--out", backup(), "--json"});
  ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
  // The rerun skips exactly the files the interrupted run recorded.
  EXPECT_NE(rerun.err.find("(" + std::to_string(before) + " skipped)"), std::string::npos) << rerun.err;
  expectManifestMatchesDisk();
  EXPECT_EQ(keepframe({"verify", "--out", backup()}).exitCode, 0);
}

TEST_F(BackupEndToEnd, KilledRunIsCompletedByTheNextOne) {
  makeLibrary(40, "1600x1200");
  const size_t assets = plannedAssets();
  {
    Process run({KEEPFRAME_BINARY, "backup-all", "--out", backup(), "--concurrency", "3", "--checksum", "sha256"},
                env);
    ASSERT_TRUE(run.waitForStderr("✅", std::chrono::seconds(60)));
    // SIGKILL cannot be caught, so the run stops wherever it is, with no wind-down.
    run.sendSignal(SIGKILL);
    EXPECT_EQ(run.wait().signal, SIGKILL);
  }
  ProcessResult rerun = keepframe({"backup-all", "--out", backup(), "--checksum", "sha256"});
  ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(manifestPaths().size(), assets);
  // After runs that recorded sha256 checksums, deep verification must also pass.
  ProcessResult verify = keepframe({"verify", "--out", backup(), "--deep"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// Killed while indexing, as exporting begins, and twice further on: each
// kill can leave files placed but not recorded, and staging directories.
TEST_F(BackupEndToEnd, RunsKilledAtSeveralPointsLeaveExactlyOneFilePerAsset) {
  makeLibrary(40, "1600x1200");
  const size_t assets = plannedAssets();
  struct KillPoint {
    const char* text;
    size_t count;
  };
  // The four runs share one backup, and each starts where the last was killed. The kills come at
  // the first "building index" line, then after the 1st, 4th and 9th "✅".
  for (const KillPoint& point : {KillPoint{"building index", 1}, KillPoint{"✅", 1}, KillPoint{"✅", 4},
                                 KillPoint{"✅", 9}}) {
    SCOPED_TRACE(std::string(point.text) + " x" + std::to_string(point.count));
    Process run({KEEPFRAME_BINARY, "backup-all", "--out", backup(), "--concurrency", "3", "--checksum", "sha256"},
                env);
    // point.count is handed to waitForStderr as the count to wait for.
    ASSERT_TRUE(run.waitForStderr(point.text, std::chrono::seconds(60), point.count));
    run.sendSignal(SIGKILL);
    EXPECT_EQ(run.wait().signal, SIGKILL);
  }
  ProcessResult rerun = keepframe({"backup-all", "--out", backup(), "--checksum", "sha256"});
  ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
  // The final run must finish the backup and deal with what the killed runs left behind, ending
  // with exactly one recorded file per asset.
  expectOneFilePerAsset(assets);
  ProcessResult verify = keepframe({"verify", "--out", backup(), "--deep"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

TEST_F(BackupEndToEnd, OneWriterPerBackup) {
  makeLibrary(24, "1600x1200");
  const size_t assets = plannedAssets();
  ASSERT_GE(assets, 24u);
  // The backup directory does not even exist after the dry run, which shows no lock was created.
  EXPECT_FALSE(fs::statFile(backup())) << "a dry run creates nothing, not even the lock";

  Process first({KEEPFRAME_BINARY, "backup-all", "--out", backup(), "--concurrency", "2"}, env);
  ASSERT_TRUE(first.waitForStderr("✅", std::chrono::seconds(60)));
  // Stopped halfway, the first run holds the backup for as long as the
  // others take; it must not have finished before the stop arrived.
  first.sendSignal(SIGSTOP);
  char state = processState(first.pid());
  // Polls /proc every 10 ms, at most 500 times (about five seconds), until the process is stopped
  // ('T') or has ended ('Z'). A '?' keeps the loop going.
  for (int i = 0; i < 500 && state != 'T' && state != 'Z'; ++i) {
    ::usleep(10000);
    state = processState(first.pid());
  }
  // 'Z', or a timeout in some other state, means the run is not held mid-export, and the lock
  // checks below would prove nothing.
  ASSERT_EQ(state, 'T') << "the first run ended before it was stopped";
  // The refusal must name the pid of the run holding the backup.
  const std::string inUse =
      "error: " + backup() + " is in use by another keepframe run (pid " + std::to_string(first.pid()) + ")\n";

  ProcessResult second = keepframe({"backup-all", "--out", backup()});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(second.err.ends_with(inUse)) << second.err;
  // The second run must refuse before it reads the library at all.
  EXPECT_EQ(second.err.find("loading photo library tree"), std::string::npos) << second.err;

  // What the first run has placed but not recorded yet looks like orphans.
  std::set<std::string> placed;
  // Taken while the first run is stopped, so nothing changes the backup between this listing and
  // the one after cleanup.
  listFiles(backup(), backup(), placed);
  ProcessResult cleanup = keepframe({"cleanup", "--out", backup()});
  EXPECT_EQ(cleanup.exitCode, 1);
  EXPECT_EQ(cleanup.err, inUse);
  EXPECT_EQ(cleanup.out, "");
  std::set<std::string> afterCleanup;
  listFiles(backup(), backup(), afterCleanup);
  // The refused cleanup must have removed none of the first run's unrecorded files.
  EXPECT_EQ(afterCleanup, placed);

  first.sendSignal(SIGCONT);
  ProcessResult finished = first.wait();
  ASSERT_EQ(finished.exitCode, 0) << finished.err;
  // Once resumed, the first run must complete as if the refused runs had never happened.
  expectOneFilePerAsset(assets);
  ProcessResult verify = keepframe({"verify", "--out", backup()});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

  // The lock went with the process: the next run proceeds.
  ProcessResult rerun = keepframe({"backup-all", "--out", backup(), "--json"});
  // The lock is free again, so this run proceeds and finds everything already exported.
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(rerun.out,
            "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,"
            "\"sounds_not_included\":0}\n");
}

// --format picks the previews' encoding: their names, the manifest, the
// sidecars and verify follow it, and a second run finds them in place.
TEST_F(BackupEndToEnd, PreviewsAreWrittenInTheFormatAsked) {
  makeLibrary(3, "320x240");
  struct Case {
    std::string format, extension, magic;
    size_t magicAt;
  };
  // Each case pairs a format with its file extension and the signature bytes expected at magicAt
  // in each preview.
  const Case cases[] = {{"jpeg", ".jpg", "\xFF\xD8\xFF", 0},
                        {"png", ".png", "\x89PNG", 0},
                        {"webp", ".webp", "WEBP", 8},
                        {"heic", ".heic", "ftypheic", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // HEIC is tested only where the platform can write it.
    if (c.format == "heic" && !platform::folder::canWriteHeic()) continue;
    ProcessResult run = keepframe({"backup-all", "--out", backup(), "--format", c.format, "--sidecar", "xmp"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> previews;
    std::string sidecars;
    for (const std::string& file : mediaFiles()) {
      auto bytes = fs::readFile(paths::join({backup(), file}));
      ASSERT_TRUE(bytes) << file;
      // XMP sidecars are gathered into one string and kept out of the preview checks.
      if (file.ends_with(".xmp")) {
        sidecars += *bytes;
        continue;
      }
      previews.insert(file);
      EXPECT_TRUE(file.ends_with(c.extension)) << file;
      EXPECT_EQ(bytes->substr(c.magicAt, c.magic.size()), c.magic) << file;
    }
    ASSERT_FALSE(previews.empty());
    std::set<std::string> recorded;
    for (const auto& [id, path] : manifestPaths()) recorded.insert(path);
    EXPECT_EQ(recorded, previews);
    for (const std::string& preview : previews) {
      // Each preview's file name must appear as the exportedFilename attribute in some sidecar.
      EXPECT_NE(sidecars.find("keepframe:exportedFilename=\"" + paths::base(preview) + "\""), std::string::npos)
          << preview;
    }
    ProcessResult verify = keepframe({"verify", "--out", backup()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    // Run again with the same --format, backup-all finds the previews under that format's
    // extension and exports nothing.
    ProcessResult again = keepframe({"backup-all", "--out", backup(), "--format", c.format, "--json"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out,
              "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":"
              "0,\"sounds_not_included\":0}\n");
    // Removed so the next format starts from an empty backup.
    ASSERT_TRUE(fs::removeAll(backup()));
  }
}

}  // namespace
}  // namespace keepframe
