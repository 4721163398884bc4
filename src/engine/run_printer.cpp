/*
 * Drives the progress display from run events. Worker rows are set from worker threads, while the
 * Total and Album rows and one line per finished asset come from collector events. `handled_`
 * counts exported and failed assets only, so a skip moves the rows without advancing the count.
 * The download speed shown is a running average over the transferred assets alone.
 */
#include "engine/run_printer.h"

#include <fmt/format.h>

#include "progress/format.h"

namespace keepframe {

void RunPrinter::workerBusy(int row, const pendingAsset& pa) {
  display_.setWorker(row, pa.asset.Filename, 0, pa.asset.Cloud, "exporting");
}

void RunPrinter::workerIdle(int row) { display_.setWorker(row, "", 0, "", ""); }

void RunPrinter::progress(const RunProgress& p) {
  // Slot index w is the worker's row on the display.
  for (size_t w = 0; w < p.slots.size(); ++w) {
    const ExportProgressSlot& slot = p.slots[w];
    display_.updateWorkerProgress(static_cast<int>(w), slot.Progress, slot.BytesDone, slot.BytesTotal);
  }
  // Only the serial path sets `next`, so the rows point at the coming asset before any has
  // finished.
  if (p.next) {
    display_.setTotal(handled_, total_, "");
    display_.setAlbum(p.next->album, 0, 0);
  }
  display_.draw();
}

void RunPrinter::exported(const AssetEvent& e) {
  addTransfer(e);
  ++handled_;
  advance(e);
  const ExportResult& result = e.result;
  std::string line;
  // Checked first, so an asset found in place is never reported as downloaded, even when it is a
  // cloud asset.
  if (e.placedBefore) {
    line = fmt::format("✅ {} - {} - found in place", result.Filename, formatSize(result.Size));
  } else if (result.Cloud == "cloud") {
    line =
        fmt::format("☁ {} - {} - downloaded {}", result.Filename, formatSize(result.Size), formatSpeed(averageSpeed()));
  } else {
    line = fmt::format("✅ {} - {} - copied", result.Filename, formatSize(result.Size));
  }
  display_.logCompleted(line);
}

void RunPrinter::failed(const AssetEvent& e) {
  addTransfer(e);
  ++handled_;
  advance(e);
  display_.logFailed(fmt::format("❌ {}: {}", e.asset.asset.Filename, e.error->message));
}

// Not counted in `handled_`.
void RunPrinter::skipped(const AssetEvent& e) {
  advance(e);
  display_.logCompleted(fmt::format("⏭ {}", e.result.Filename));
}

void RunPrinter::advance(const AssetEvent& e) {
  display_.setTotal(handled_, total_, "");
  display_.setAlbum(e.asset.album, 0, 0);
}

void RunPrinter::addTransfer(const AssetEvent& e) {
  // Only transferred assets add bytes and time: 10 MB over 2 s plus 30 MB over 6 s averages 40 MB
  // / 8 s = 5 MB/s.
  if (!e.transferred) return;
  totalBytes_ += e.result.Size;
  totalDur_ += e.duration;
}

double RunPrinter::averageSpeed() const {
  double seconds = std::chrono::duration<double>(totalDur_).count();
  // With no transfer time yet, the speed is 0 instead of a division by zero.
  return seconds > 0 ? static_cast<double>(totalBytes_) / seconds : 0;
}

}  // namespace keepframe
