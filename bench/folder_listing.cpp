// Listing costs of the folder library.
//
//   * a first listing (empty metadata cache) of 2,000 12-megapixel JPEGs,
//     to set against rendering their previews (bench_folder_preview);
//   * a second listing of an unchanged 20,000-file library (metadata from
//     the cache), against a stat-only walk of the same tree with find;
//   * a second listing of 1,000 movies against one of 1,000 photos (both
//     from the cache, so a movie must cost no more than a photo), and a
//     first listing of the movies (each container's header read).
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
#include "support/sample_media/sample_media.h"
#include "support/sample_media/sample_video.h"

namespace kf = keepframe;
using namespace keepframe::platform;
using namespace keepframe::platform::folder;

namespace {

std::string workDir;

std::string smallLibrary() { return kf::paths::join({workDir, "library-2000"}); }
std::string largeLibrary() { return kf::paths::join({workDir, "library-20000"}); }
std::string photoLibrary() { return kf::paths::join({workDir, "photos-1000"}); }
std::string movieLibrary() { return kf::paths::join({workDir, "movies-1000"}); }
std::string cacheFor(const std::string& library) { return library + ".sqlite"; }

// `albums` directories of `perAlbum` hard links to the source images.
void linkTree(const std::string& root, const std::vector<std::string>& sources, int albums, int perAlbum,
              const char* extension = "jpg") {
  int n = 0;
  for (int a = 0; a < albums; ++a) {
    std::string album = kf::paths::join({root, fmt::format("Year {}", 2000 + a / 12), fmt::format("Album {:03}", a)});
    if (!kf::fs::mkdirAll(album, 0755)) std::abort();
    for (int i = 0; i < perAlbum; ++i, ++n) {
      std::string target = kf::paths::join({album, fmt::format("IMG_{:05}.{}", n, extension)});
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
  linkTree(photoLibrary(), sources, 10, 100);
  // Phone movies: turned upright by their display matrix, dated and placed
  // in Apple's keys.
  std::vector<std::string> movies;
  for (int i = 0; i < 4; ++i) {
    SampleMovie movie;
    movie.width = 320;
    movie.height = 240;
    movie.rotation = i % 2 == 0 ? 90 : 0;
    movie.tags = {{"com.apple.quicktime.creationdate", "2024-01-02T03:04:05+0100"},
                  {"com.apple.quicktime.location.ISO6709", fmt::format("+{:.4f}+007.0000/", 45.0 + i)}};
    movies.push_back(kf::paths::join({workDir, fmt::format("source-{}.mov", i)}));
    if (!writeSampleMovie(movies.back(), movie)) std::abort();
  }
  linkTree(movieLibrary(), movies, 10, 100, "MOV");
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

// Listings of `root` (`count` assets) with an empty cache each time.
void firstListing(benchmark::State& state, const std::string& root, int64_t count) {
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) (void)kf::fs::removeFile(cacheFor(root) + suffix);
    state.ResumeTiming();
    if (listEverything(root) != count) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Listings of `root` (`count` assets) with the cache the first one filled.
void secondListing(benchmark::State& state, const std::string& root, int64_t count) {
  listEverything(root);
  for (auto _ : state) {
    if (listEverything(root) != count) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_FirstListing_2000(benchmark::State& state) { firstListing(state, smallLibrary(), 2000); }
void BM_SecondListing_20000(benchmark::State& state) { secondListing(state, largeLibrary(), 20000); }
void BM_SecondListing_1000Photos(benchmark::State& state) { secondListing(state, photoLibrary(), 1000); }
void BM_SecondListing_1000Movies(benchmark::State& state) { secondListing(state, movieLibrary(), 1000); }
void BM_FirstListing_1000Movies(benchmark::State& state) { firstListing(state, movieLibrary(), 1000); }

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
BENCHMARK(BM_SecondListing_1000Photos)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SecondListing_1000Movies)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FirstListing_1000Movies)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeLibraries();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)kf::fs::removeAll(workDir);
  return 0;
}
