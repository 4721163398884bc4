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
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "folder_bench.h"
#include "support/sample_media/sample_media.h"

namespace kf = keepframe;
using namespace keepframe::platform;
using namespace keepframe::platform::folder;

namespace {

constexpr int kImages = 4;
constexpr double kSide = 1024;
constexpr int kQuality = 85;

std::string workDir;
const std::vector<std::string> names = kf::bench::numberedNames(kImages, "jpg");

void makeImages() {
  workDir = kf::bench::makeWorkDir("preview");
  for (const auto& name : names) {
    SampleImage sample;
    sample.width = 4000;
    sample.height = 3000;
    sample.seed = static_cast<int>(name.size());
    sample.dateTimeOriginal = "2024:01:02 03:04:05";
    if (!writeSampleImage(kf::bench::libraryPath(workDir, name), sample)) std::abort();
  }
}

void renderAll(benchmark::State& state, JpegScaling scaling) {
  FolderLibraryOptions options;
  options.root = kf::paths::join({workDir, "library"});
  options.jpegScaling = scaling;
  FolderLibrary library(options);
  auto assets = kf::bench::fetchNamed(library, names);
  if (assets.size() != kImages) state.SkipWithError("images not listed");
  std::string out = kf::paths::join({workDir, "out"});
  for (auto _ : state) {
    for (const auto& asset : assets) {
      ImageResult result = kf::bench::renderPreview(library, asset, kSide);
      if (!result.image) {
        state.SkipWithError("render failed");
        return;
      }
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
  for (const auto& name : names) files += " " + kf::bench::libraryPath(workDir, name);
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
