/*
 * Reads a command's options into an ExportPlan, collecting problems instead of stopping at the
 * first, each tagged with the CheckPoint at which the command is to report it. readExportPlan
 * chooses per command which readers run and at which point their problems surface; the command
 * then calls failsAt at each of its steps, which prints only the first problem due at that step. A
 * reader that finds a problem leaves the plan's default for that value.
 */
#include "engine/export_plan.h"

#include <algorithm>

#include "base/quote.h"
#include "engine/selection.h"
#include "manifest/open.h"

namespace keepframe {
namespace {

// --size, --quality and --concurrency, checked as the export has always
// checked them: size and quality only for previews.
void readNumbers(const Args& args, int64_t progressSlots, PlanReading& reading, CheckPoint at) {
  // Returns at the first problem, so a bad --size also hides a bad --quality or --concurrency.
  ExportPlan& plan = reading.plan;
  auto problem = [&](std::string_view name, std::string message) {
    reading.problems.push_back({at, optionProblem(args, name, message)});
  };
  // With --originals the size and quality stay at their defaults and are never checked.
  if (!plan.originals) {
    std::string size = optionValue(args, "--size");
    auto parsedSize = scanInt(size);
    if (!parsedSize || *parsedSize < 1) return problem("--size", "--size must be a positive integer, got " + quote(size));
    std::string quality = optionValue(args, "--quality");
    auto parsedQuality = scanInt(quality);
    if (!parsedQuality || *parsedQuality < 1 || *parsedQuality > 100) {
      return problem("--quality", "--quality must be 1-100, got " + quote(quality));
    }
    plan.size = *parsedSize;
    plan.quality = *parsedQuality;
  }
  // With --concurrency 8 and 4 progress slots the plan gets 4; zero, negative or unparsable text
  // is a problem.
  std::string concurrency = optionValue(args, "--concurrency");
  auto parsedConcurrency = scanInt(concurrency);
  if (!parsedConcurrency || *parsedConcurrency < 1) {
    return problem("--concurrency", "--concurrency must be a positive integer, got " + quote(concurrency));
  }
  // Every worker needs a progress slot of its own.
  plan.concurrency = std::min(*parsedConcurrency, progressSlots);
}

void readSince(const Args& args, PlanReading& reading, CheckPoint at) {
  std::string since = flagVal(args, "--since");
  // Without --since the plan keeps no lower bound.
  if (since.empty()) return;
  auto bound = parseSinceDate(since);
  if (!bound) return reading.problems.push_back({at, optionProblem(args, "--since", bound.error().message)});
  reading.plan.since = *bound;
}

void readManifestFormat(const Args& args, PlanReading& reading) {
  auto format = manifest::formatOption(args);
  if (!format) {
    return reading.problems.push_back({CheckPoint::start, optionProblem(args, "--manifest", format.error().message)});
  }
  reading.plan.manifestFormat = *format;
}

void readSort(const Args& args, PlanReading& reading) {
  std::string sort = optionValue(args, "--sort");
  // Any text other than "newest" or "oldest" is a problem; "oldest" leaves the default.
  if (sort == "newest") {
    reading.plan.sort = SortOrder::newest;
  } else if (sort != "oldest") {
    reading.problems.push_back(
        {CheckPoint::start, optionProblem(args, "--sort", "--sort must be newest or oldest, got " + quote(sort))});
  }
}

// What `export` and `backup-all` share, up to the library's opening.
void readExportStart(const Args& args, ExportCommand command, PlanReading& reading) {
  ExportPlan& plan = reading.plan;
  auto problem = [&](std::string message) { reading.problems.push_back({CheckPoint::start, std::move(message)}); };
  plan.originals = hasFlag(args, "--originals");
  plan.includeVideos = hasFlag(args, "--include-videos");
  plan.noManifest = hasFlag(args, "--no-manifest");
  // From the command line only: a configured default would guard nothing.
  plan.init = std::find(args.begin(), args.end(), "--init") != args.end();
  plan.log = hasFlag(args, "--log");
  // On failure plan.options keeps its defaults, and the message already names the option at fault.
  auto options = readExportOptions(args);
  if (!options) {
    problem(options.error().message);
  } else {
    plan.options = std::move(*options);
    // --include-videos overrides whatever --media chose.
    if (plan.includeVideos) plan.options.media = MediaSelection::all;
  }
  if (command == ExportCommand::album && plan.album.empty()) problem("--album-id is required");
  if (plan.outDir.empty()) problem("--out is required");
  // Uses plan.options, which still holds defaults when the options failed to read.
  if (plan.options.metadataOnly && plan.noManifest) problem("--metadata-only requires a manifest");
  readManifestFormat(args, reading);
  readSort(args, reading);
}

}  // namespace

// Problems tagged with other points are skipped here and stay for their own step.
bool PlanReading::failsAt(CheckPoint point, std::ostream& err) const {
  for (const PlanProblem& problem : problems) {
    if (problem.at != point) continue;
    err << "error: " << problem.message << "\n";
    return true;
  }
  return false;
}

PlanReading readExportPlan(const Args& args, ExportCommand command, int64_t progressSlots) {
  PlanReading reading;
  ExportPlan& plan = reading.plan;
  plan.outDir = flagVal(args, "--out");
  // "-q" is found by exact match among the arguments.
  plan.quiet = hasFlag(args, "--quiet") || std::find(args.begin(), args.end(), "-q") != args.end();
  switch (command) {
    case ExportCommand::album:
      plan.album = flagVal(args, "--album-id");
      readExportStart(args, command, reading);
      readNumbers(args, progressSlots, reading, CheckPoint::libraryOpen);
      // For `export`, --since waits until the album is listed; `backup-all` reports it once the
      // library is open.
      readSince(args, reading, CheckPoint::albumListed);
      break;
    case ExportCommand::backupAll:
      plan.excludedAlbums = flagVals(args, "--exclude-album");
      plan.deep = hasFlag(args, "--deep");
      readExportStart(args, command, reading);
      readNumbers(args, progressSlots, reading, CheckPoint::libraryOpen);
      readSince(args, reading, CheckPoint::libraryOpen);
      break;
    case ExportCommand::retryFailed:
      // A retry exports default previews, one at a time.
      plan.concurrency = 1;
      if (plan.outDir.empty()) reading.problems.push_back({CheckPoint::start, "--out is required"});
      readManifestFormat(args, reading);
      break;
  }
  return reading;
}

}  // namespace keepframe
