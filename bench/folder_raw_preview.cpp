// RAW previews of the folder library against LibRaw's own command-line
// developer: 1024-pixel previews at JPEG quality 85, one file at a time.
//
//   KEEPFRAME_BENCH_RAW=a.cr2:b.nef bench_folder_raw_preview [--benchmark_filter=...]
//
// Files: two made-up 24-megapixel DNGs, one with a 1620 x 1080 embedded
// preview (which covers 1024 pixels, so it is what we decode) and one with
// only a 12 x 8 thumbnail (developed at half size), and the real RAW files
// named in KEEPFRAME_BENCH_RAW. The reference for each is `dcraw_emu -h -w`
// (a half-size development with the camera's white balance) writing a PPM,
// then vipsthumbnail of that to 1024 pixels: what a script would do, as
// libvips itself reads no RAW (a DNG it reads as a TIFF, the thumbnail of
// its first directory). Each of ours reports `vs_dcraw_emu`, its time
// over the reference's (the median of five runs, timed before).

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "folder_bench.h"
#include "support/sample_media/sample_media.h"
#include "support/sample_media/sample_raw.h"

namespace kf = keepframe;
using namespace keepframe::platform;
using namespace keepframe::platform::folder;

namespace {

constexpr double kSide = 1024;
constexpr int kQuality = 85;

std::string workDir;
std::vector<std::string> names;             // in the library directory
std::map<std::string, double> referenceMs;  // by name

std::string libraryPath(const std::string& name) { return kf::bench::libraryPath(workDir, name); }

// A JPEG of the sample picture at that size.
std::string sampleJpeg(int width, int height) {
  SampleImage sample;
  sample.width = width;
  sample.height = height;
  std::string path = kf::paths::join({workDir, "sample.jpg"});
  if (!writeSampleImage(path, sample)) std::abort();
  auto bytes = kf::fs::readFile(path);
  if (!bytes) std::abort();
  return *bytes;
}

void makeFiles() {
  workDir = kf::bench::makeWorkDir("raw");
  DngSample dng;
  dng.width = 6000;
  dng.height = 4000;
  dng.thumbnail = sampleJpeg(12, 8);
  dng.thumbnailWidth = 12;
  dng.thumbnailHeight = 8;
  if (!kf::fs::writeFile(libraryPath("developed.dng"), dngBytes(dng), 0644)) std::abort();
  names.push_back("developed.dng");
  dng.preview = sampleJpeg(1620, 1080);
  dng.previewWidth = 1620;
  dng.previewHeight = 1080;
  if (!kf::fs::writeFile(libraryPath("with-preview.dng"), dngBytes(dng), 0644)) std::abort();
  names.push_back("with-preview.dng");

  const char* extra = std::getenv("KEEPFRAME_BENCH_RAW");
  std::string list = extra ? extra : "";
  for (size_t start = 0; start < list.size();) {
    size_t end = std::min(list.find(':', start), list.size());
    std::string source = list.substr(start, end - start);
    start = end + 1;
    if (source.empty()) continue;
    auto bytes = kf::fs::readFile(source);
    if (!bytes) std::abort();
    std::string name = kf::paths::base(source);
    if (!kf::fs::writeFile(libraryPath(name), *bytes, 0644)) std::abort();
    names.push_back(name);
  }
}

double medianOfFive(const std::string& command) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::abort();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[2];
}

void timeReferences() {
  std::string ppm = kf::paths::join({workDir, "out", "developed.ppm"});
  for (const auto& name : names) {
    referenceMs[name] = medianOfFive(
        fmt::format("dcraw_emu -h -w -Z '{0}' '{1}' && VIPS_CONCURRENCY=1 vipsthumbnail '{0}' --size {2} -o "
                    "'{3}/out/%s.jpg[Q={4}]'",
                    ppm, libraryPath(name), static_cast<int>(kSide), workDir, kQuality));
  }
}

void renderOne(benchmark::State& state, const std::string& name) {
  FolderLibraryOptions options;
  options.root = kf::paths::join({workDir, "library"});
  FolderLibrary library(options);
  auto assets = kf::bench::fetchNamed(library, {name});
  if (assets.size() != 1) {
    state.SkipWithError("not listed");
    return;
  }
  std::string out = kf::paths::join({workDir, "out", "p.jpg"});
  double totalMs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ImageResult result = kf::bench::renderPreview(library, assets[0], kSide);
    if (!result.image) {
      state.SkipWithError("render failed");
      break;
    }
    auto jpeg = library.jpegData(*result.image, kQuality / 100.0);
    if (!jpeg || !kf::fs::writeFile(out, *jpeg, 0644)) state.SkipWithError("encode");
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) {
    state.counters["vs_dcraw_emu"] = totalMs / static_cast<double>(state.iterations()) / referenceMs[name];
    state.counters["dcraw_emu_ms"] = referenceMs[name];
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeFiles();
  timeReferences();
  for (const auto& name : names) {
    benchmark::RegisterBenchmark(("BM_FolderLibrary_RawPreview/" + name).c_str(),
                                 [name](benchmark::State& state) { renderOne(state, name); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(4);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)kf::fs::removeAll(workDir);
  return 0;
}
