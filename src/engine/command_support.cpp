/*
 * Shared steps of a run: the summary lines about preview size, media left out and foreign files,
 * the progress display, the per-album asset filter, the `verify` pass after export, and RunStores.
 * RunStores starts opening the manifest and log writer on an async task in its constructor. Each
 * accessor calls ready(), which joins that task once and prints the warnings it gathered, so they
 * appear at the first use rather than from the other thread. The destructor joins the task as
 * well, then closes the log writer before the manifest.
 */
#include "engine/command_support.h"

#include "base/text.h"
#include "engine/selection.h"
#include "maintenance/verify.h"
#include "manifest/open.h"
#include "progress/progress_bar.h"

namespace keepframe {

void printMediaLeftOut(const MediaLeftOut& left, std::ostream& err) {
  if (left.videos > 0) {
    err << "  " << counted(left.videos, "video", "videos") << " not included (--media all to include them)\n";
  }
  if (left.sounds > 0) {
    err << "  " << counted(left.sounds, "sound", "sounds") << " not included (--media all to include them)\n";
  }
}

// A count of zero or less prints nothing, and exactly one gets the singular wording.
void printForeignLeftAlone(int64_t count, std::ostream& err) {
  if (count == 1) {
    err << "  1 file already there under a photo's name is not the backup's own: left as it was, the photo placed "
           "beside it\n";
  } else if (count > 1) {
    err << "  " << count << " files already there under photos' names are not the backup's own: left as they were, "
        << "the photos placed beside them\n";
  }
}

void printBackupKind(const ExportPlan& plan, const MediaLeftOut& left, std::ostream& err) {
  if (!plan.originals && !plan.options.metadataOnly) {
    err << "  previews at " << plan.size << " px (not originals)\n";
  }
  printMediaLeftOut(left, err);
}

std::unique_ptr<progressBar> displayFor(const ExportPlan& plan, std::ostream& err) {
  return newProgressBar(err, static_cast<int>(plan.concurrency), plan.quiet ? Verbosity::quiet : Verbosity::normal);
}

std::vector<Asset> selectForExport(std::vector<Asset> assets, const ExportPlan& plan) {
  const exportOptions& opts = plan.options;
  AssetFilterOptions filters{opts.onlyFavorites, opts.media, opts.minSize, opts.maxSize};
  // Videos go first only when the plan leaves them out and the media choice is photos; any other
  // media choice leaves them to applyAssetFilters.
  if (!plan.includeVideos && opts.media == MediaSelection::photos) assets = filterVideos(std::move(assets));
  return applyAssetFilters(std::move(assets), filters);
}

RunStores::RunStores(FileSystem& fs, const ExportPlan& plan, const std::string& warningPrefix, std::ostream& err)
    : warningPrefix_(warningPrefix), err_(err) {
  // The settings are copied out of the plan, so the plan need not outlive the task; `fs` and
  // `this` are held by reference, and the destructor joins the task before the members go.
  opening_ = std::async(std::launch::async,
                        [this, &fs, outDir = plan.outDir, noManifest = plan.noManifest, format = plan.manifestFormat,
                         enableLog = plan.log] { open(fs, outDir, noManifest, format, enableLog); });
}

void RunStores::open(FileSystem& fs, const std::string& outDir, bool noManifest, const manifest::Format& format,
                     bool enableLog) {
  auto warn = [this](const std::string& what, const Error& error) {
    warnings_ += warningPrefix_ + "warning: could not open " + what + ": " + error.message + "\n";
  };
  if (!noManifest) {
    auto opened = manifest::Default.Open(fs, outDir, format);
    if (!opened) {
      manifestError_ = opened.error();
    } else if (auto prepared = (*opened)->OpenAppend(); !prepared) {
      (*opened)->Close();
      manifestError_ = prepared.error();
    } else {
      manifest_ = *opened;
    }
  }
  if (enableLog) {
    // manifest_.get() is null here when the run keeps no manifest or it failed to open.
    auto writer = manifest::Default.OpenLogWriter(fs, manifest_.get(), outDir, format);
    if (!writer) {
      warn("log writer", writer.error());
    } else {
      logWriter_ = *writer;
    }
  }
  // Whether or not a writer opened, logWriter_ ends up set, so logWriter() and the destructor's
  // Close() have something to call.
  if (!logWriter_) logWriter_ = manifest::NoopLogWriter;
}

void RunStores::ready() {
  // get() leaves the future invalid, so the warnings print once and later calls return at once.
  if (!opening_.valid()) return;
  opening_.get();
  err_ << warnings_;
}

RunStores::~RunStores() {
  // Unused stores (the run ended before it got to them) warn of nothing.
  if (opening_.valid()) opening_.get();
  // The log writer was opened with the manifest's pointer, so it is closed first.
  logWriter_->Close();
  if (manifest_) manifest_->Close();
}

Result<void> RunStores::opened() {
  ready();
  // Only the manifest's failure is an error; a log writer that failed was already turned into a
  // warning.
  if (manifestError_) return errorf("could not open the manifest: {}", manifestError_->message);
  return {};
}

manifest::Manifest* RunStores::manifest() {
  ready();
  return manifest_.get();
}

manifest::LogWriter* RunStores::logWriter() {
  ready();
  return logWriter_.get();
}

void reportInterrupted(int64_t abandoned, std::ostream& err) {
  err << "interrupted: " << abandoned << (abandoned == 1 ? " asset" : " assets")
      << " not exported; run the same command again to continue\n";
}

bool verifyAfterExport(FileSystem& fs, const ExportPlan& plan, std::ostream& out, std::ostream& err) {
  // With --json the run's standard output is its summary alone.
  std::ostream& findings = plan.options.jsonOut ? err : out;
  // Exit status zero from `verify` means it found nothing wrong.
  return cmdVerify({"--out", plan.outDir, "--manifest", plan.manifestFormat}, findings, err, fs) == 0;
}

}  // namespace keepframe
