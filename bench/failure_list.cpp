// Failure list figures: a run recording 20,000 failures, each one appended
// to failures.jsonl, and the one rewrite at its end. The assets are all
// different, or each fails ten times (retries across a flaky library).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/fs.h"
#include "engine/failures.h"

namespace keepframe {
namespace {

constexpr int kFailures = 20'000;

pendingAsset sampleAsset(int i, const std::string& root) {
  char id[64];
  std::snprintf(id, sizeof id, "%08X-%04X-4%03X-8%03X-%012X/L0/001", i * 2654435761u, i & 0xFFFF, i % 4096,
                (i * 7) % 4096, i * 40503u);
  pendingAsset pa;
  pa.asset.ID = id;
  pa.asset.Filename = "IMG_" + std::to_string(10000 + i % 90000) + ".HEIC";
  pa.root = root;
  pa.album = "Trips " + std::to_string(2000 + i % 25);
  pa.path = root + "/Family/" + pa.album;
  return pa;
}

// state.range(0) different assets share the failures in turn.
void BM_FailureListRecord(benchmark::State& state) {
  const int assets = static_cast<int>(state.range(0));
  const Error err{"timeout waiting for resource: the network connection was lost"};
  size_t listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = *fs::mkdirTemp("/tmp", "keepframe-bench-*");
    std::vector<pendingAsset> pending;
    for (int i = 0; i < assets; ++i) pending.push_back(sampleAsset(i, dir));
    state.ResumeTiming();

    RealFileSystem files;
    FailureList list(files, dir);
    for (int i = 0; i < kFailures; ++i) list.record(pending[static_cast<size_t>(i % assets)], err);
    list.compact();

    state.PauseTiming();
    if (list.firstError()) state.SkipWithError(list.firstError()->message.c_str());
    listed = loadFailures(dir).size();
    (void)fs::removeAll(dir);
    state.ResumeTiming();
  }
  state.counters["failures"] = kFailures;
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_FailureListRecord)->Arg(kFailures)->Arg(kFailures / 10)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace keepframe

BENCHMARK_MAIN();
