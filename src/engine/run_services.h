#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/file_system.h"
#include "engine/run_status.h"
#include "manifest/types.h"
#include "photos/bridge.h"
#include "sidecar/geocode_cache.h"

// What a running export works with besides its plan, made once by the
// command and handed down: the file system, the library's bridge (which
// also tells of cancellation), the run's manifest and log, where its events
// go, and its clock and waits. Tests build one with fakes instead of
// replacing process-wide values.
namespace keepframe {

// How long the pipeline waits, and how it pauses.
struct RunTimings {
  // Longest single wait of the collector for the next result.
  std::chrono::nanoseconds exportTimeout = std::chrono::seconds(2);
  // Period of the progress-slot poll and redraw.
  std::chrono::nanoseconds progressPollInterval = std::chrono::milliseconds(100);
  // The pause between a failed attempt and the next.
  std::function<void(std::chrono::milliseconds)> retryPause = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  // What an export's duration is measured by.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

struct RunServices {
  RunServices(FileSystem& fs, Bridge& bridge, RunStatus& status, manifest::Manifest* manifest = nullptr,
              manifest::LogWriter* log = nullptr)
      : fs(fs), bridge(bridge), status(&status), manifest(manifest), log(log) {}

  FileSystem& fs;  // whatever the run places, records or removes goes through it
  Bridge& bridge;
  // Hears the run's events: the display, and whatever else the command
  // listens with.
  RunStatus* status;
  manifest::Manifest* manifest = nullptr;  // none: nothing is recorded in a manifest
  manifest::LogWriter* log = nullptr;      // none: nothing is logged
  geocodeCache* geocode = nullptr;         // addresses for sidecars, when asked for
  RunTimings timings;
};

}  // namespace keepframe
