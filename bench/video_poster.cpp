// Poster previews of movies: the folder library against FFmpeg's command
// line taking the same frame followed by libvips' command-line thumbnailer,
// on ten generated 1080p phone-like movies (H.264, 30 frames a second, a
// key frame every second, half of them filmed upright so turned by their
// display matrix): 1024-pixel previews at JPEG quality 85, one movie at a
// time.
//
//   bench_video_poster [--benchmark_filter=...]
//
// The folder library's poster is the key frame at 1 s (the first at or
// after a tenth of the 4 s); the command line is given that time, so both
// decode the same single frame.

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
#include "support/sample_media/sample_video.h"

namespace kf = keepframe;
using namespace keepframe::platform;
using namespace keepframe::platform::folder;

namespace {

constexpr int kMovies = 10;
constexpr double kSide = 1024;
constexpr int kQuality = 85;
constexpr double kPosterSeconds = 1;

std::string workDir;

std::vector<std::string> movieNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kMovies; ++i) names.push_back(fmt::format("IMG_{:04}.MOV", i));
  return names;
}

void makeMovies() {
  auto dir = kf::fs::mkdirTemp("/tmp", "keepframe-bench-poster-*");
  if (!dir) std::abort();
  workDir = *dir;
  if (!kf::fs::mkdirAll(kf::paths::join({workDir, "library"}), 0755) ||
      !kf::fs::mkdirAll(kf::paths::join({workDir, "out"}), 0755)) {
    std::abort();
  }
  int n = 0;
  for (const auto& name : movieNames()) {
    SampleMovie movie;
    movie.width = 1920;
    movie.height = 1080;
    movie.seconds = 4;
    movie.framesPerSecond = 30;
    movie.keyFrameInterval = 30;
    movie.rotation = n % 2 == 0 ? 90 : 0;
    movie.top = {40 + 20 * n, 120, 200 - 10 * n};
    movie.bottom = {200, 180 - 10 * n, 60};
    movie.grain = 12;
    movie.encoder = "libx264";
    movie.tags = {{"com.apple.quicktime.creationdate", "2024-01-02T03:04:05+0100"}};
    auto written = writeSampleMovie(kf::paths::join({workDir, "library", name}), movie);
    if (!written) {
      fmt::print(stderr, "{}\n", written.error().message);
      std::abort();
    }
    ++n;
  }
}

void BM_FolderLibrary_Posters(benchmark::State& state) {
  FolderLibraryOptions options;
  options.root = kf::paths::join({workDir, "library"});
  FolderLibrary library(options);
  std::vector<std::string> ids;
  for (const auto& name : movieNames()) ids.push_back(assetIdentifier(name));
  auto assets = library.fetchAssets(ids);
  if (assets.size() != kMovies) state.SkipWithError("movies not listed");
  std::string out = kf::paths::join({workDir, "out", "poster.jpg"});
  ImageRequestOptions request;
  request.synchronous = true;
  for (auto _ : state) {
    for (const auto& asset : assets) {
      std::promise<ImageResult> promise;
      library.requestImage(asset, ImageSize{kSide, kSide}, ContentMode::AspectFit, request,
                           [&](ImageResult r) { promise.set_value(std::move(r)); });
      ImageResult result = promise.get_future().get();
      if (!result.image) {
        state.SkipWithError(result.error ? result.error->localizedDescription.c_str() : "render failed");
        return;
      }
      auto jpeg = library.jpegData(*result.image, kQuality / 100.0);
      if (!jpeg || !kf::fs::writeFile(out, *jpeg, 0644)) state.SkipWithError("encode");
    }
  }
  state.SetItemsProcessed(state.iterations() * kMovies);
}

// One ffmpeg and one vipsthumbnail process a movie, the frame handed over
// as an uncompressed PPM (the cheapest format both know).
void commandLine(benchmark::State& state, const char* ffmpegThreads, const char* vipsEnvironment) {
  std::string commands;
  for (const auto& name : movieNames()) {
    std::string frame = kf::paths::join({workDir, "out", "frame.ppm"});
    commands += fmt::format(
        "ffmpeg -v error {} -ss {} -i '{}' -frames:v 1 -y '{}' && {} vipsthumbnail '{}' --size {} -o "
        "'{}/out/%s.jpg[Q={}]' && ",
        ffmpegThreads, kPosterSeconds, kf::paths::join({workDir, "library", name}), frame, vipsEnvironment, frame,
        static_cast<int>(kSide), workDir, kQuality);
  }
  commands += "true";
  for (auto _ : state) {
    if (std::system(commands.c_str()) != 0) state.SkipWithError("ffmpeg or vipsthumbnail failed");
  }
  state.SetItemsProcessed(state.iterations() * kMovies);
}

void BM_FfmpegVipsthumbnail_OneThread(benchmark::State& state) {
  commandLine(state, "-threads 1", "VIPS_CONCURRENCY=1");
}
void BM_FfmpegVipsthumbnail_AllThreads(benchmark::State& state) { commandLine(state, "", ""); }

}  // namespace

BENCHMARK(BM_FolderLibrary_Posters)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);
BENCHMARK(BM_FfmpegVipsthumbnail_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);
BENCHMARK(BM_FfmpegVipsthumbnail_AllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeMovies();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)kf::fs::removeAll(workDir);
  return 0;
}
