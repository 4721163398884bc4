#include "platform/folder/video/video_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/folder/metadata/metadata_tags.h"

namespace keepframe::platform::folder {
namespace {

FileMetadata failed() {
  FileMetadata meta;
  meta.readFailed = true;
  return meta;
}

const char* tag(const VideoLibrary& av, const AVDictionary* dictionary, const char* key) {
  const AVDictionaryEntry* entry = av.dict_get(dictionary, key, nullptr, 0);
  return entry && entry->value && *entry->value ? entry->value : nullptr;
}

// One signed ISO 6709 number with `degreeDigits` digits of whole degrees,
// possibly followed by minutes and seconds ("+4851.46": 48 degrees 51.46
// minutes), read from the front of `text`.
std::optional<double> angle(std::string_view& text, size_t degreeDigits) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  double sign = text[0] == '-' ? -1 : 1;
  size_t at = 1;
  size_t wholeDigits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++wholeDigits;
  std::string_view whole = text.substr(1, wholeDigits);
  double fraction = 0, scale = 0.1;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
      fraction += (text[at] - '0') * scale;
    }
  }
  auto number = [](std::string_view digits) {
    double value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
  };
  double value = 0;
  if (wholeDigits == degreeDigits) {
    value = number(whole) + fraction;
  } else if (wholeDigits == degreeDigits + 2) {
    double minutes = number(whole.substr(degreeDigits)) + fraction;
    if (minutes >= 60) return std::nullopt;
    value = number(whole.substr(0, degreeDigits)) + minutes / 60;
  } else if (wholeDigits == degreeDigits + 4) {
    double minutes = number(whole.substr(degreeDigits, 2));
    double seconds = number(whole.substr(degreeDigits + 2)) + fraction;
    if (minutes >= 60 || seconds >= 60) return std::nullopt;
    value = number(whole.substr(0, degreeDigits)) + minutes / 60 + seconds / 3600;
  } else {
    return std::nullopt;
  }
  text.remove_prefix(at);
  return sign * value;
}

// Frames per second as shown, from the stream's average rate (its base
// rate when the average is unknown); 0 when neither is known.
double frameRate(const AVStream* stream) {
  for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
    if (rate.num > 0 && rate.den > 0) return static_cast<double>(rate.num) / rate.den;
  }
  return 0;
}

// Slow motion is filmed at a higher rate than it is shown at, a time-lapse
// at a lower one. Android cameras write the capture rate; without it, a
// movie shown at more than 60 frames a second is a slow-motion one (phones
// keep those at their capture rate and slow them down when played).
uint64_t videoSubtypes(const VideoLibrary& av, const AVFormatContext* context, const AVStream* stream) {
  double shown = frameRate(stream);
  if (const char* capture = tag(av, context->metadata, "com.android.capture.fps")) {
    char* end = nullptr;
    double captured = std::strtod(capture, &end);
    if (end != capture && captured > 0 && shown > 0) {
      if (captured > shown * 1.5) return kSubtypeVideoHighFrameRate;
      if (captured * 1.5 < shown) return kSubtypeVideoTimelapse;
      return 0;
    }
  }
  return shown > 61 ? kSubtypeVideoHighFrameRate : 0;
}

// Apple's creation date keeps the offset of where the movie was filmed;
// QuickTime's creation time is UTC. A creation time of zero (read as 1904,
// or as 1970 by writers that count from the Unix epoch) is no date.
std::optional<CaptureDate> creationDate(const VideoLibrary& av, const AVFormatContext* context) {
  if (const char* apple = tag(av, context->metadata, "com.apple.quicktime.creationdate")) {
    if (auto date = parseDateText(apple)) return date;
  }
  std::vector<const AVDictionary*> sources{context->metadata};
  for (unsigned i = 0; i < context->nb_streams; ++i) sources.push_back(context->streams[i]->metadata);
  for (const AVDictionary* source : sources) {
    if (const char* created = tag(av, source, "creation_time")) {
      if (auto date = parseDateText(created); date && date->local > "1970-01-01 00:00:00") return date;
    }
  }
  // A sound's RIFF, ID3 or iTunes date tag (a recorder's WAV writes one).
  if (const char* date = tag(av, context->metadata, "date")) return parseDateText(date);
  return std::nullopt;
}

std::optional<Location> position(const VideoLibrary& av, const AVFormatContext* context) {
  for (const char* key : {"com.apple.quicktime.location.ISO6709", "location"}) {
    if (const char* text = tag(av, context->metadata, key)) {
      if (auto location = parseIso6709(text)) return location;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Location> parseIso6709(std::string_view text) {
  auto latitude = angle(text, 2);
  if (!latitude) return std::nullopt;
  auto longitude = angle(text, 3);
  if (!longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180) return std::nullopt;
  Location location{*latitude, *longitude, 0, 0};
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    char* end = nullptr;
    std::string rest(text);
    location.altitude = std::strtod(rest.c_str(), &end);
    text.remove_prefix(static_cast<size_t>(end - rest.c_str()));
  }
  // What may follow: a coordinate reference system, then the closing "/".
  if (!text.empty() && text[0] != '/' && !text.starts_with("CRS")) return std::nullopt;
  return location;
}

double sampleAspect(const AVStream* stream) {
  for (AVRational ratio : {stream->sample_aspect_ratio, stream->codecpar->sample_aspect_ratio}) {
    if (ratio.num > 0 && ratio.den > 0) return static_cast<double>(ratio.num) / ratio.den;
  }
  return 1;
}

uint64_t shownWidth(const AVStream* stream, int storedWidth) {
  return static_cast<uint64_t>(std::max(1L, std::lround(storedWidth * sampleAspect(stream))));
}

int clockwiseRotation(const VideoLibrary& av, const AVStream* stream) {
  double counterclockwise = 0;
  if (const uint8_t* matrix = av.stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    counterclockwise = av.display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterclockwise)) counterclockwise = 0;
  } else if (const char* rotate = tag(av, stream->metadata, "rotate")) {
    counterclockwise = -std::strtod(rotate, nullptr);
  }
  long quarters = std::lround(-counterclockwise / 90);
  return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

FileMetadata readMovieMetadata(const std::string& path, bool video) {
  auto av = videoLibrary();
  if (!av) return failed();
  auto container = Container::open(**av, path);
  if (!container) return failed();
  AVFormatContext* context = container->get();
  auto videoStream = [&]() -> const AVStream* {
    int index = (*av)->find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return index >= 0 ? context->streams[index] : nullptr;
  };
  // Most containers (QuickTime, MP4) say all of it in their header; others
  // are only known after a look at their first packets.
  const AVStream* stream = video ? videoStream() : nullptr;
  if (context->duration == AV_NOPTS_VALUE || context->duration <= 0 ||
      (video && (!stream || stream->codecpar->width <= 0))) {
    if ((*av)->find_stream_info(context, nullptr) < 0) return failed();
    if (video) stream = videoStream();
  }

  FileMetadata meta;
  if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
    meta.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
  }
  if (stream && stream->codecpar->width > 0 && stream->codecpar->height > 0) {
    int rotation = clockwiseRotation(**av, stream);
    bool sideways = rotation == 90 || rotation == 270;
    auto width = shownWidth(stream, stream->codecpar->width);
    auto height = static_cast<uint64_t>(stream->codecpar->height);
    meta.pixelWidth = sideways ? height : width;
    meta.pixelHeight = sideways ? width : height;
    meta.orientation = rotation == 90 ? 6 : rotation == 180 ? 3 : rotation == 270 ? 8 : 1;
    meta.mediaSubtypes = videoSubtypes(**av, context, stream);
  }
  if (auto date = creationDate(**av, context)) {
    meta.creationLocal = date->local;
    meta.creationOffsetMinutes = date->offsetMinutes;
  }
  meta.location = position(**av, context);
  return meta;
}

}  // namespace keepframe::platform::folder
