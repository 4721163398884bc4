// The cost of carrying a photo's metadata into its preview: 1024-pixel JPEG
// previews of 100 camera JPEGs (3 megapixels, with date, offset, position,
// camera, title, keywords and rating), rendered and encoded with the
// metadata written in, against the same without it.
//
//   bench_preview_metadata [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fmt/format.h>
#include <future>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "platform/folder/folder_library.h"
#include "platform/folder/walk/identifiers.h"
#include "support/sample_media/sample_media.h"

namespace kf = keepframe;
using namespace keepframe::platform;
using namespace keepframe::platform::folder;

namespace {

constexpr int kImages = 100;
constexpr double kSide = 1024;
constexpr double kQuality = 0.85;

std::string workDir;

std::string imageName(int i) { return fmt::format("IMG_{:04}.jpg", i); }

void makeImages() {
  auto dir = kf::fs::mkdirTemp("/tmp", "keepframe-bench-metadata-*");
  if (!dir) std::abort();
  workDir = *dir;
  if (!kf::fs::mkdirAll(kf::paths::join({workDir, "library"}), 0755)) std::abort();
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
    if (!writeSampleImage(kf::paths::join({workDir, "library", imageName(i)}), sample)) std::abort();
  }
}

void renderAll(benchmark::State& state, EmbeddedMetadata metadata) {
  FolderLibraryOptions options;
  options.root = kf::paths::join({workDir, "library"});
  options.cacheDatabasePath = kf::paths::join({workDir, "cache.sqlite"});
  FolderLibrary library(options);
  std::vector<std::string> ids;
  for (int i = 0; i < kImages; ++i) ids.push_back(assetIdentifier(imageName(i)));
  auto assets = library.fetchAssets(ids);
  ImageRequestOptions request;
  request.synchronous = true;
  request.embeddedMetadata = metadata;
  for (auto _ : state) {
    for (const auto& asset : assets) {
      std::promise<ImageResult> promise;
      library.requestImage(asset, ImageSize{kSide, kSide}, ContentMode::AspectFit, request,
                           [&](ImageResult r) { promise.set_value(std::move(r)); });
      ImageResult result = promise.get_future().get();
      if (!result.image) state.SkipWithError("render failed");
      auto jpeg = library.imageData(*result.image, "jpeg", kQuality);
      if (!jpeg) state.SkipWithError("encode failed");
      benchmark::DoNotOptimize(jpeg->size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kImages);
}

void BM_Previews_WithoutMetadata(benchmark::State& state) { renderAll(state, EmbeddedMetadata::None); }
void BM_Previews_WithMetadata(benchmark::State& state) { renderAll(state, EmbeddedMetadata::All); }

}  // namespace

// Three runs of each; compare the medians.
BENCHMARK(BM_Previews_WithoutMetadata)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Previews_WithMetadata)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeImages();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)kf::fs::removeAll(workDir);
  return 0;
}
