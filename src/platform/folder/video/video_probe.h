#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/folder/metadata/file_metadata.h"
#include "platform/folder/video/video_library.h"

// What the folder library reads from a movie's or a sound file's container:
// its header and metadata only, never a frame.
namespace keepframe::platform::folder {

// Media subtype bits of the platform's vocabulary a container can tell.
inline constexpr uint64_t kSubtypeVideoHighFrameRate = 131072;
inline constexpr uint64_t kSubtypeVideoTimelapse = 262144;

// Pixel size as displayed (after the rotation), duration, creation date,
// position and subtypes of a movie; duration and date of a sound file
// (`video` false). A container that cannot be read yields a record marked
// readFailed.
FileMetadata readMovieMetadata(const std::string& path, bool video);

// How far a video stream's frames are to be turned clockwise to be shown
// upright: 0, 90, 180 or 270, from its display matrix, else its rotate tag.
// The width a stored pixel takes on screen relative to its height (12:11
// for some 3GP phones), 1 when the stream declares none.
double sampleAspect(const AVStream* stream);
// A stored width as shown, stretched by the sample aspect ratio.
uint64_t shownWidth(const AVStream* stream, int storedWidth);

int clockwiseRotation(const VideoLibrary& av, const AVStream* stream);

// An ISO 6709 position ("+48.8577+002.2950+035.000/", or in degrees and
// minutes "+4851.46+00217.70/"); absent for anything else.
std::optional<Location> parseIso6709(std::string_view text);

}  // namespace keepframe::platform::folder
