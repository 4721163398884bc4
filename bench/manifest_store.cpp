// Manifest store figures: loading a large downloads.jsonl (time and peak
// memory), Has lookups on it, and recording entries one at a time with each
// backend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/fs.h"
#include "base/paths.h"
#include "manifest/jsonl/line.h"
#include "manifest/jsonl/store.h"
#include "manifest/sqlite/store.h"

namespace keepframe::manifest {
namespace {

constexpr int kLoadEntries = 1'000'000;
constexpr int kRecordEntries = 100'000;

// A realistic entry: library identifier, preview name, album path, checksum.
Entry sampleEntry(int i) {
  char id[64];
  std::snprintf(id, sizeof id, "%08X-%04X-4%03X-8%03X-%012X/L0/001", i * 2654435761u, i & 0xFFFF, i % 4096,
                (i * 7) % 4096, i * 40503u);
  std::string filename = "IMG_" + std::to_string(10000 + i % 90000) + ".jpg";
  std::string path = "Family/Trips " + std::to_string(2000 + i % 25) + "/" + filename;
  std::string checksum(64, '0');
  uint64_t h = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
  for (char& c : checksum) {
    c = "0123456789abcdef"[h & 15];
    h = (h >> 4) | (h << 60);
  }
  return Entry{id, filename, path, 1'500'000 + i % 3'000'000, "local", checksum, 1'700'000'000 + i};
}

struct Scratch {
  std::string dir;
  Scratch() { dir = *fs::mkdirTemp("/tmp", "keepframe-bench-*"); }
  ~Scratch() { (void)fs::removeAll(dir); }
};

// A directory holding a downloads.jsonl of `count` lines, made once.
const std::string& manifestDir(int count) {
  static std::map<int, Scratch> made;
  auto [it, isNew] = made.try_emplace(count);
  if (isNew) {
    std::ofstream out(paths::join({it->second.dir, jsonl::kFileName}), std::ios::binary);
    for (int i = 0; i < count; ++i) out << jsonl::encodeLine(sampleEntry(i));
  }
  return it->second.dir;
}

// Resets the peak resident size (Linux), so the next reading is this run's.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMemoryMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

void BM_JsonlLoad(benchmark::State& state) {
  const std::string& dir = manifestDir(kLoadEntries);
  double peak = 0;
  size_t count = 0;
  for (auto _ : state) {
    resetPeakMemory();
    RealFileSystem files;
    auto store = jsonl::Load(files, dir);
    count = store->Count();
    state.PauseTiming();
    peak = std::max(peak, peakMemoryMB());
    store.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(count);
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_JsonlLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// Lookups in a store of state.range(0) entries. With a million, nearly every
// lookup waits for main memory; the small store fits the processor's caches
// and shows the cost of a lookup itself.
void BM_JsonlHas(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  RealFileSystem files;
  auto store = jsonl::Load(files, manifestDir(count));
  // A third of the recorded assets and some new ones, in random order; each
  // ID is made in the order asked, as a caller would have it at hand.
  std::vector<int> order;
  for (int i = 0; i < count; i += 3) order.push_back(i);
  for (int i = 0; i < count / 10; ++i) order.push_back(-1 - i);
  std::shuffle(order.begin(), order.end(), std::mt19937(1));
  std::vector<std::string> ids;
  for (int i : order) ids.push_back(i >= 0 ? sampleEntry(i).ID : "missing-" + std::to_string(-i));
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& id : ids) found += store->Has(id);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
}
BENCHMARK(BM_JsonlHas)->Arg(kLoadEntries)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// Bytes this process has written so far (to files, through any call).
double writtenMB() {
  std::ifstream io("/proc/self/io");
  std::string line;
  while (std::getline(io, line)) {
    if (line.starts_with("wchar:")) return std::stod(line.substr(6)) / (1 << 20);
  }
  return 0;
}

template <typename Load>
void recordOneAtATime(benchmark::State& state, Load load) {
  std::vector<Entry> entries;
  for (int i = 0; i < kRecordEntries; ++i) entries.push_back(sampleEntry(i));
  double written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    double before = writtenMB();
    auto store = load(scratch.dir);
    if (!store->OpenAppend()) state.SkipWithError("OpenAppend failed");
    state.ResumeTiming();
    for (const Entry& e : entries) store->AddEntry(e);
    if (!store->Save()) state.SkipWithError("Save failed");
    store->Close();
    written += writtenMB() - before;
  }
  state.counters["written_MB"] = written / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries.size()));
}

void BM_JsonlAddEntry(benchmark::State& state) {
  static RealFileSystem files;
  recordOneAtATime(state, [](const std::string& dir) { return jsonl::Load(files, dir); });
}
BENCHMARK(BM_JsonlAddEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteAddEntry(benchmark::State& state) { recordOneAtATime(state, sqlite::Load); }
BENCHMARK(BM_SqliteAddEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace keepframe::manifest

BENCHMARK_MAIN();
