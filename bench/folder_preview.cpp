// Preview rendering of the folder library against libvips' own command-line
// thumbnailer, on the same 12-megapixel JPEGs: 1024-pixel previews at JPEG
// quality 85, one image at a time, each render on one libvips thread.
//
//   bench_folder_preview [--benchmark_filter=...]
//
// Compares libvips' thumbnail (which keeps a margin of two above the target
// before its JPEG shrink-on-load, so 4000 x 3000 -> 1024 decodes at full
// size) with decoding at the smallest JPEG scale that still covers the
// target (here 1/2) and resampling the rest of the way.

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

constexpr int kImages = 4;
constexpr double kSide = 1024;
constexpr int kQuality = 85;

std::string workDir;

std::vector<std::string> imageNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kImages; ++i) names.push_back(fmt::format("IMG_{:04}.jpg", i));
  return names;
}

void makeImages() {
  auto dir = kf::fs::mkdirTemp("/tmp", "keepframe-bench-preview-*");
  if (!dir) std::abort();
  workDir = *dir;
  if (!kf::fs::mkdirAll(kf::paths::join({workDir, "library"}), 0755) ||
      !kf::fs::mkdirAll(kf::paths::join({workDir, "out"}), 0755)) {
    std::abort();
  }
  for (const auto& name : imageNames()) {
    SampleImage sample;
    sample.width = 4000;
    sample.height = 3000;
    sample.seed = static_cast<int>(name.size());
    sample.dateTimeOriginal = "2024:01:02 03:04:05";
    if (!writeSampleImage(kf::paths::join({workDir, "library", name}), sample)) std::abort();
  }
}

void renderAll(benchmark::State& state, JpegScaling scaling) {
  FolderLibraryOptions options;
  options.root = kf::paths::join({workDir, "library"});
  options.jpegScaling = scaling;
  FolderLibrary library(options);
  auto assets = library.fetchAssets([] {
    std::vector<std::string> ids;
    for (const auto& name : imageNames()) ids.push_back(assetIdentifier(name));
    return ids;
  }());
  std::string out = kf::paths::join({workDir, "out"});
  ImageRequestOptions request;
  request.synchronous = true;
  for (auto _ : state) {
    for (const auto& asset : assets) {
      std::promise<ImageResult> promise;
      library.requestImage(asset, ImageSize{kSide, kSide}, ContentMode::AspectFit, request,
                           [&](ImageResult r) { promise.set_value(std::move(r)); });
      ImageResult result = promise.get_future().get();
      if (!result.image) state.SkipWithError("render failed");
      auto jpeg = library.jpegData(*result.image, kQuality / 100.0);
      if (!jpeg || !kf::fs::writeFile(kf::paths::join({out, "p.jpg"}), *jpeg, 0644)) state.SkipWithError("encode");
    }
  }
  state.SetItemsProcessed(state.iterations() * kImages);
}

void BM_FolderLibrary_Thumbnail(benchmark::State& state) { renderAll(state, JpegScaling::Thumbnail); }
void BM_FolderLibrary_CoveringScale(benchmark::State& state) { renderAll(state, JpegScaling::CoveringScale); }

// The command-line thumbnailer on the same files, one process per run.
void vipsthumbnail(benchmark::State& state, const char* environment) {
  std::string files;
  for (const auto& name : imageNames()) files += " " + kf::paths::join({workDir, "library", name});
  std::string command = fmt::format("{} vipsthumbnail --size {} -o '{}/out/%s.jpg[Q={}]'{}", environment, static_cast<int>(kSide), workDir, kQuality, files);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed");
  }
  state.SetItemsProcessed(state.iterations() * kImages);
}

void BM_Vipsthumbnail_OneThread(benchmark::State& state) { vipsthumbnail(state, "VIPS_CONCURRENCY=1"); }
void BM_Vipsthumbnail_AllThreads(benchmark::State& state) { vipsthumbnail(state, ""); }

}  // namespace

BENCHMARK(BM_Vipsthumbnail_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);
BENCHMARK(BM_FolderLibrary_Thumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);
BENCHMARK(BM_FolderLibrary_CoveringScale)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);
BENCHMARK(BM_Vipsthumbnail_AllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeImages();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)kf::fs::removeAll(workDir);
  return 0;
}
