// What it costs to have every placed file on disk before the manifest entry
// that records it, on 2,000 small previews written as a run places them
// (staged, then renamed into an album directory), by the same workers:
//   per file:  each file flushed (fsync) before its rename, its directory
//              flushed after it: what a run does (placeFlushed);
//   one sync:  nothing flushed per file, one syncfs(2) of the backup's file
//              system before the manifest is flushed;
//   none:      no flush at all, for scale.
// Prints the seconds of each (median of five) and the ratios.
// Usage: bench_flush_cost [DIR] [WORKERS]   (DIR on the disk to measure;
// default: the current directory, 4 workers)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/file_system.h"
#include "base/fs.h"
#include "base/paths.h"

namespace {

using namespace keepframe;

constexpr int kFiles = 2000;
constexpr size_t kPreviewBytes = 40 * 1024;  // a small JPEG preview
constexpr int kRounds = 5;

enum class Policy { perFile, oneSync, none };

void check(const Result<void>& r) {
  if (!r) {
    std::fprintf(stderr, "error: %s\n", r.error().message.c_str());
    std::exit(1);
  }
}

// Places kFiles previews below `root` with `workers` threads as `policy`
// says, then flushes the manifest; the seconds it took.
double placeAll(const std::string& root, int workers, Policy policy) {
  RealFileSystem fs;
  const std::string album = paths::join({root, "Album"});
  const std::string staging = paths::join({root, ".keepframe-tmp"});
  check(fs.mkdirAll(album, 0755));
  check(fs.mkdirAll(staging, 0755));
  const std::string bytes(kPreviewBytes, 'p');
  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (int i; (i = next++) < kFiles;) {
        const std::string name = std::to_string(i) + ".jpg";
        const std::string staged = paths::join({staging, name});
        const std::string placed = paths::join({album, name});
        auto file = fs.open(staged, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!file) std::exit(1);
        check(file->write(bytes));
        if (policy == Policy::perFile) check(file->sync());
        check(file->close());
        check(fs.rename(staged, placed));
        if (policy == Policy::perFile) check(fs.syncDir(album));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  auto manifest = fs.open(paths::join({root, "downloads.jsonl"}), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!manifest) std::exit(1);
  check(manifest->write(std::string(kFiles * 120, 'm')));
  if (policy == Policy::oneSync && ::syncfs(manifest->fd()) != 0) std::exit(1);
  if (policy != Policy::none) check(manifest->sync());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check(fs::removeAll(root));
  return seconds;
}

double median(const std::string& base, int workers, Policy policy) {
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    const std::string root = base + "/keepframe-flush-" + std::to_string(::getpid()) + "-" + std::to_string(round);
    ::sync();  // each round starts with nothing dirty
    times.push_back(placeAll(root, workers, policy));
  }
  std::sort(times.begin(), times.end());
  return times[kRounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const int workers = argc > 2 ? std::atoi(argv[2]) : 4;
  const double perFile = median(dir, workers, Policy::perFile);
  const double oneSync = median(dir, workers, Policy::oneSync);
  const double none = median(dir, workers, Policy::none);
  std::printf("%d previews of %zu KiB, %d workers, median of %d\n", kFiles, kPreviewBytes / 1024, workers, kRounds);
  std::printf("per-file fsync + directory fsync: %.3f s\n", perFile);
  std::printf("one syncfs before the manifest flush: %.3f s\n", oneSync);
  std::printf("no flush: %.3f s\n", none);
  std::printf("per file / one syncfs: %.2f\n", perFile / oneSync);
  std::printf("per file / no flush: %.2f\n", perFile / none);
  std::printf("one syncfs / no flush: %.2f\n", oneSync / none);
  return 0;
}
