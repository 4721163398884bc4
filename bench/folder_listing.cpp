// Listing costs of the folder library.
//
//   * a first listing (empty metadata cache) of 2,000 12-megapixel JPEGs,
//     to set against rendering their previews (bench_folder_preview);
//   * a second listing of an unchanged 20,000-file library (metadata from
//     the cache), against a stat-only walk of the same tree with find.
//
// A listing is what the listing commands ask of the library: every album,
// every asset of each, and each asset's edit information. The files are
// hard links to a few generated JPEGs, so the tree is quick to build; the
// library reads each path's header all the same.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fmt/format.h>
#include <future>
#include <string>
#include <unistd.h>

#include "base/fs.h"
#include "base/paths.h"
#include "platform/folder/folder_library.h"
#include "platform/folder/sample_media.h"

namespace kf = keepframe;
using namespace keepframe::platform;
using namespace keepframe::platform::folder;

namespace {

std::string workDir;

std::string smallLibrary() { return kf::paths::join({workDir, "library-2000"}); }
std::string largeLibrary() { return kf::paths::join({workDir, "library-20000"}); }
std::string cacheFor(const std::string& library) { return library + ".sqlite"; }

// `albums` directories of `perAlbum` hard links to the source images.
void linkTree(const std::string& root, const std::vector<std::string>& sources, int albums, int perAlbum) {
  int n = 0;
  for (int a = 0; a < albums; ++a) {
    std::string album = kf::paths::join({root, fmt::format("Year {}", 2000 + a / 12), fmt::format("Album {:03}", a)});
    if (!kf::fs::mkdirAll(album, 0755)) std::abort();
    for (int i = 0; i < perAlbum; ++i, ++n) {
      std::string target = kf::paths::join({album, fmt::format("IMG_{:05}.jpg", n)});
      if (link(sources[static_cast<size_t>(n) % sources.size()].c_str(), target.c_str()) != 0) std::abort();
    }
  }
}

void makeLibraries() {
  auto dir = kf::fs::mkdirTemp("/tmp", "keepframe-bench-listing-*");
  if (!dir) std::abort();
  workDir = *dir;
  std::vector<std::string> sources;
  for (int i = 0; i < 4; ++i) {
    SampleImage sample;
    sample.width = 4000;
    sample.height = 3000;
    sample.seed = i;
    sample.dateTimeOriginal = "2024:01:02 03:04:05";
    sample.offsetTimeOriginal = "+01:00";
    sample.latitude = 45.0 + i;
    sample.longitude = 7.0;
    sample.xmpRating = i == 0 ? 5 : 0;
    sources.push_back(kf::paths::join({workDir, fmt::format("source-{}.jpg", i)}));
    if (!writeSampleImage(sources.back(), sample)) std::abort();
  }
  linkTree(smallLibrary(), sources, 20, 100);
  linkTree(largeLibrary(), sources, 200, 100);
}

int64_t listEverything(const std::string& root) {
  FolderLibraryOptions options;
  options.root = root;
  options.cacheDatabasePath = cacheFor(root);
  FolderLibrary library(options);
  int64_t assets = 0;
  for (const auto& album : library.fetchAlbums()) {
    for (const auto& asset : library.fetchAssetsInCollection(album, {AssetOrder::CreationDateAscending})) {
      library.assetResources(asset);
      library.requestContentEditingInput(asset, {}, [](std::optional<ContentEditingInput>) {});
      ++assets;
    }
  }
  return assets;
}

void BM_FirstListing_2000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) (void)kf::fs::removeFile(cacheFor(smallLibrary()) + suffix);
    state.ResumeTiming();
    if (listEverything(smallLibrary()) != 2000) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_SecondListing_20000(benchmark::State& state) {
  listEverything(largeLibrary());  // fills the cache
  for (auto _ : state) {
    if (listEverything(largeLibrary()) != 20000) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}

void BM_FindStatWalk_20000(benchmark::State& state) {
  std::string command = fmt::format("find '{}' -type f -printf '%s %T@\\n' > /dev/null", largeLibrary());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}

}  // namespace

BENCHMARK(BM_FirstListing_2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FindStatWalk_20000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SecondListing_20000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeLibraries();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)kf::fs::removeAll(workDir);
  return 0;
}
