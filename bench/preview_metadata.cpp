// The cost of carrying a photo's metadata into its preview: 1024-pixel JPEG
// previews of 100 camera JPEGs (3 megapixels, with date, offset, position,
// camera, title, keywords and rating), rendered and encoded with the
// metadata written in, against the same without it.
//
//   bench_preview_metadata [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "folder_bench.h"
#include "support/sample_media/sample_media.h"

namespace kf = keepframe;
using namespace keepframe::platform;
using namespace keepframe::platform::folder;

namespace {

constexpr int kImages = 100;
constexpr double kSide = 1024;
constexpr double kQuality = 0.85;

std::string workDir;
const std::vector<std::string> names = kf::bench::numberedNames(kImages, "jpg");

void makeImages() {
  workDir = kf::bench::makeWorkDir("metadata");
  for (int i = 0; i < kImages; ++i) {
    SampleImage sample;
    sample.width = 2000;
    sample.height = 1500;
    sample.seed = i;
    sample.dateTimeOriginal = fmt::format("2024:01:02 03:04:{:02}", i % 60);
    sample.offsetTimeOriginal = "+01:00";
    sample.latitude = 48.85 + i * 0.001;
    sample.longitude = 2.35;
    sample.xmpRating = 1 + i % 5;
    sample.xmpTags = {{"Xmp.dc.title", "lang=\"x-default\" Evening"}, {"Xmp.dc.subject", "city"}};
    sample.asciiExifTags = {{"Exif.Image.Make", "Canon"}, {"Exif.Image.Model", "Canon EOS R6"},
                            {"Exif.Photo.SubSecTimeOriginal", "42"}};
    if (!writeSampleImage(kf::bench::libraryPath(workDir, names[i]), sample)) std::abort();
  }
}

void renderAll(benchmark::State& state, EmbeddedMetadata metadata) {
  FolderLibraryOptions options;
  options.root = kf::paths::join({workDir, "library"});
  options.cacheDatabasePath = kf::paths::join({workDir, "cache.sqlite"});
  FolderLibrary library(options);
  auto assets = kf::bench::fetchNamed(library, names);
  if (assets.size() != kImages) state.SkipWithError("images not listed");
  ImageRequestOptions request;
  request.embeddedMetadata = metadata;
  for (auto _ : state) {
    for (const auto& asset : assets) {
      ImageResult result = kf::bench::renderPreview(library, asset, kSide, request);
      if (!result.image) {
        state.SkipWithError("render failed");
        return;
      }
      auto jpeg = library.imageData(*result.image, "jpeg", kQuality);
      if (!jpeg) {
        state.SkipWithError("encode failed");
        return;
      }
      benchmark::DoNotOptimize(jpeg->size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kImages);
}

void BM_Previews_WithoutMetadata(benchmark::State& state) { renderAll(state, EmbeddedMetadata::None); }
void BM_Previews_WithMetadata(benchmark::State& state) { renderAll(state, EmbeddedMetadata::All); }

}  // namespace

// Three runs of each; compare the medians. Renders run on the library's own
// threads: the CPU column is the whole process's, which a busy machine
// disturbs far less than the wall clock.
BENCHMARK(BM_Previews_WithoutMetadata)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_Previews_WithMetadata)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeImages();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)kf::fs::removeAll(workDir);
  return 0;
}
