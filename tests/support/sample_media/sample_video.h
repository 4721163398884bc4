#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

// Made-up movies and sounds for tests and benchmarks, encoded with FFmpeg's
// libraries in the container of the path's extension (.mov, .mp4, .m4a,
// .wav ...).
namespace keepframe::platform::folder {

struct SampleMovie {
  int width = 64;  // as coded, before the rotation
  int height = 32;
  double seconds = 2;
  int framesPerSecond = 10;
  int keyFrameInterval = 10;  // frames from one key frame to the next
  // How far a player turns the frames clockwise (0, 90, 180, 270), written
  // as the stream's display matrix.
  int rotation = 0;
  // The top and bottom halves of every frame, as RGB 0..255; `grain` adds
  // noise that changes from frame to frame, so the frames compress like a
  // filmed scene.
  std::array<int, 3> top{255, 0, 0};
  std::array<int, 3> bottom{0, 0, 255};
  // The top half's colour from a time on (seconds), in order.
  std::vector<std::pair<double, std::array<int, 3>>> topFrom;
  int grain = 0;
  std::string encoder = "mpeg4";
  // The shape of a stored pixel (width, height); {0, 1}: none declared.
  std::array<int, 2> sampleAspect{0, 1};
  // The transfer the frames are declared in (FFmpeg's AVCOL_TRC_* number:
  // 16 PQ, 18 HLG, which also declare BT.2020 colours); 2: unspecified.
  int transfer = 2;
  // Container tags, e.g. {"creation_time", "2021-07-04T08:20:30Z"},
  // {"location", "+48.8577+002.2950/"}. Keys of Apple's own metadata
  // ("com.apple.quicktime.creationdate") are written as such.
  std::vector<std::pair<std::string, std::string>> tags;
};

Result<void> writeSampleMovie(const std::string& path, const SampleMovie& movie);

struct SampleSound {
  double seconds = 1.5;
  std::vector<std::pair<std::string, std::string>> tags;
};

// A tone: AAC in .m4a, MP3 in .mp3, PCM in .wav.
Result<void> writeSampleSound(const std::string& path, const SampleSound& sound);

}  // namespace keepframe::platform::folder
