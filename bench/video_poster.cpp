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
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "folder_bench.h"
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
const std::vector<std::string> names = kf::bench::numberedNames(kMovies, "MOV");

void makeMovies() {
  workDir = kf::bench::makeWorkDir("poster");
  int n = 0;
  for (const auto& name : names) {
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
    auto written = writeSampleMovie(kf::bench::libraryPath(workDir, name), movie);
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
  auto assets = kf::bench::fetchNamed(library, names);
  if (assets.size() != kMovies) state.SkipWithError("movies not listed");
  std::string out = kf::paths::join({workDir, "out", "poster.jpg"});
  for (auto _ : state) {
    for (const auto& asset : assets) {
      ImageResult result = kf::bench::renderPreview(library, asset, kSide);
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
  for (const auto& name : names) {
    std::string frame = kf::paths::join({workDir, "out", "frame.ppm"});
    commands += fmt::format(
        "ffmpeg -v error {} -ss {} -i '{}' -frames:v 1 -y '{}' && {} vipsthumbnail '{}' --size {} -o "
        "'{}/out/%s.jpg[Q={}]' && ",
        ffmpegThreads, kPosterSeconds, kf::bench::libraryPath(workDir, name), frame, vipsEnvironment, frame,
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
