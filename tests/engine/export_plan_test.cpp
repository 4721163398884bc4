// The command line of export, backup-all and retry-failed read into one
// typed plan, each problem due at the step where the command reports it.
#include "engine/export_plan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/config_file.h"

namespace keepframe {
namespace {

// As many as the native bridge has.
constexpr int64_t kProgressSlots = 16;

using ExportPlanTest = testing::ConfigFileTest;

// What each check point of a reading reports: "" for nothing.
struct Reported {
  // Text that failsAt writes at each check point. Points left out of a case's expectation stay "".
  std::string start{};
  std::string libraryOpen{};
  std::string albumListed{};
};

// Asks the reading what it reports at each of the three check points, each with a fresh stream so
// text from one point never shows up under another.
Reported reportsOf(const PlanReading& reading) {
  auto at = [&](CheckPoint point) {
    std::ostringstream err;
    reading.failsAt(point, err);
    return err.str();
  };
  return {at(CheckPoint::start), at(CheckPoint::libraryOpen), at(CheckPoint::albumListed)};
}

// name becomes the test's name. want lists the expected text per point in the order start,
// libraryOpen, albumListed, with trailing points defaulting to "".
struct ProblemCase {
  std::string name;
  ExportCommand command;
  std::vector<std::string> args;
  Reported want;
};

class ExportPlanProblems : public ExportPlanTest, public ::testing::WithParamInterface<ProblemCase> {};

// Whole strings are compared at every point, so each point must report at most its own first
// problem.
TEST_P(ExportPlanProblems, EachIsReportedAtItsStepFirstOneFirst) {
  const ProblemCase& c = GetParam();
  // kProgressSlots is passed as the cap on workers; these cases never reach it.
  Reported got = reportsOf(readExportPlan(c.args, c.command, kProgressSlots));
  EXPECT_EQ(got.start, c.want.start);
  EXPECT_EQ(got.libraryOpen, c.want.libraryOpen);
  EXPECT_EQ(got.albumListed, c.want.albumListed);
}

// Problems found at the same step come out in a fixed order. With no arguments, an album export
// names --album-id and not --out. A bad --media is reported before the missing album. The manifest
// format is checked before --sort. For an album export, --quality waits until the library is open
// and --since until the album is listed, while backup-all reports --since once the library is
// open. With --originals, --size and --quality are not read at all. retry-failed ignores
// everything except --out and --manifest, and checks --out first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportPlanProblems,
    ::testing::Values(
        ProblemCase{"ExportNeedsAnAlbumBeforeAnOutput", ExportCommand::album, {}, {"error: --album-id is required\n"}},
        ProblemCase{"OptionsComeBeforeTheAlbum",
                    ExportCommand::album,
                    {"--media", "films"},
                    {"error: --media must be photos, videos, or all, got \"films\"\n"}},
        ProblemCase{"MetadataOnlyWithoutManifest",
                    ExportCommand::backupAll,
                    {"--out", "o", "--sidecar", "xmp", "--metadata-only", "--no-manifest", "--sort", "up"},
                    {"error: --metadata-only requires a manifest\n"}},
        ProblemCase{"ManifestBeforeSort",
                    ExportCommand::backupAll,
                    {"--out", "o", "--manifest", "csv", "--sort", "up"},
                    {"error: unknown manifest format \"csv\" (use jsonl or sqlite)\n"}},
        ProblemCase{"SortAtTheStart",
                    ExportCommand::album,
                    {"--album-id", "A", "--out", "o", "--sort", "up", "--size", "0"},
                    {"error: --sort must be newest or oldest, got \"up\"\n", "error: --size must be a positive integer, got \"0\"\n"}},
        ProblemCase{"ExportNumbersOnceTheLibraryIsOpenSinceOnceListed",
                    ExportCommand::album,
                    {"--album-id", "A", "--out", "o", "--quality", "101", "--since", "yesterday"},
                    {"", "error: --quality must be 1-100, got \"101\"\n",
                     "error: invalid date \"yesterday\", use YYYY-MM-DD or RFC3339 format\n"}},
        ProblemCase{"BackupAllSinceBesideTheNumbers",
                    ExportCommand::backupAll,
                    {"--out", "o", "--since", "yesterday"},
                    {"", "error: invalid date \"yesterday\", use YYYY-MM-DD or RFC3339 format\n", ""}},
        ProblemCase{"ConcurrencyAfterSizeAndQuality",
                    ExportCommand::backupAll,
                    {"--out", "o", "--concurrency", "0", "--size", "x"},
                    {"", "error: --size must be a positive integer, got \"x\"\n", ""}},
        ProblemCase{"OriginalsReadNoSizeOrQuality",
                    ExportCommand::backupAll,
                    {"--out", "o", "--originals", "--size", "x", "--quality", "0", "--concurrency", "-1"},
                    {"", "error: --concurrency must be a positive integer, got \"-1\"\n", ""}},
        ProblemCase{"RetryReadsOnlyItsOutputAndManifest",
                    ExportCommand::retryFailed,
                    {"--out", "o", "--media", "films", "--size", "0", "--since", "yesterday"},
                    {}},
        ProblemCase{"RetryNeedsAnOutput", ExportCommand::retryFailed, {"--manifest", "csv"},
                    {"error: --out is required\n"}}),
    [](const auto& info) { return info.param.name; });

// Every value the command line gives lands in its own field, typed.
TEST_F(ExportPlanTest, ValuesAreTyped) {
  // Every option set at once for an album export, so each field can be checked against a
  // non-default value.
  PlanReading reading = readExportPlan(
      {"--album-id", "Trips", "--out", "backup", "--originals", "--include-videos", "--manifest", "sqlite", "--log",
       "--sort", "newest", "--since", "2024-05-01", "--concurrency", "7", "--format", "webp", "--checksum", "sha256",
       "--sidecar", "json", "--xmp-privacy", "strip-address", "--xmp-keywords", "album", "--xmp-rating", "none",
       "--reverse-geocode", "--retry", "4", "--min-size", "10", "--max-size", "20", "--date-template", "YYYY"},
      ExportCommand::album, kProgressSlots);
  // No problem was recorded, so no check point would report anything.
  EXPECT_TRUE(reading.problems.empty());
  const ExportPlan& plan = reading.plan;
  EXPECT_EQ(plan.album, "Trips");
  EXPECT_EQ(plan.outDir, "backup");
  EXPECT_TRUE(plan.originals);
  EXPECT_TRUE(plan.includeVideos);
  EXPECT_EQ(plan.options.media, MediaSelection::all);  // --include-videos
  EXPECT_EQ(plan.manifestFormat, "sqlite");
  EXPECT_TRUE(plan.log);
  EXPECT_FALSE(plan.noManifest);
  EXPECT_EQ(plan.sort, SortOrder::newest);
  ASSERT_TRUE(plan.since);
  // "2024-05-01" is read as midnight UTC, which is 1714521600 seconds.
  EXPECT_EQ(plan.since->unixSeconds, 1714521600);
  EXPECT_EQ(plan.concurrency, 7);
  EXPECT_EQ(plan.options.format, PreviewFormat::webp);
  EXPECT_EQ(plan.options.checksum, ChecksumMode::sha256);
  EXPECT_FALSE(plan.options.sidecars.xmp);
  EXPECT_TRUE(plan.options.sidecars.json);
  EXPECT_EQ(plan.options.sidecars.privacy, XmpPrivacy::stripAddress);
  EXPECT_EQ(plan.options.sidecars.keywords, XmpKeywords::album);
  // --xmp-rating none turns off rating favourites.
  EXPECT_FALSE(plan.options.sidecars.rateFavorites);
  EXPECT_TRUE(plan.options.sidecars.reverseGeocode);
  EXPECT_EQ(plan.options.retry, 4);
  EXPECT_EQ(plan.options.minSize, 10);
  EXPECT_EQ(plan.options.maxSize, 20);
  EXPECT_EQ(plan.options.dateTemplate, "YYYY");
}

// Size and quality are read as given, and concurrency is clipped to the slot count passed in: 64
// requested with 16 slots gives 16.
TEST_F(ExportPlanTest, NumbersAreReadAndWorkersCappedAtTheProgressSlots) {
  const Args args{"--out", "o", "--size", "640", "--quality", "70", "--concurrency", "64"};
  const ExportPlan plan = readExportPlan(args, ExportCommand::backupAll, kProgressSlots).plan;
  EXPECT_EQ(plan.size, 640);
  EXPECT_EQ(plan.quality, 70);
  EXPECT_EQ(plan.concurrency, 16);
  // The bridge says how many slots there are.
  EXPECT_EQ(readExportPlan(args, ExportCommand::backupAll, 5).plan.concurrency, 5);
  // retry-failed without --concurrency runs one worker.
  EXPECT_EQ(readExportPlan({"--out", "o"}, ExportCommand::retryFailed, kProgressSlots).plan.concurrency, 1);
}

// A repeated --exclude-album accumulates in order, and a pattern such as "Tmp*" is kept as
// written.
TEST_F(ExportPlanTest, ExcludedAlbumsComeFromEveryFlag) {
  const ExportPlan plan =
      readExportPlan({"--out", "o", "--exclude-album", "Screenshots", "--exclude-album", "Tmp*"}, ExportCommand::backupAll,
                     kProgressSlots)
          .plan;
  EXPECT_EQ(plan.excludedAlbums, (std::vector<std::string>{"Screenshots", "Tmp*"}));
}

}  // namespace
}  // namespace keepframe
