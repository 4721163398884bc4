#include "platform/folder/video/video_poster.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/folder/stills/preview.h"
#include "platform/folder/stills/vips_library.h"
#include "platform/folder/video/hdr_tone_map.h"
#include "platform/folder/video/video_library.h"
#include "platform/folder/video/video_probe.h"

namespace keepframe::platform::folder {
namespace {

// Read this far past the poster's time without a key frame (a container
// without an index): the last key frame before it is taken instead of
// reading on through the movie.
constexpr double kKeyFrameSearchSeconds = 10;

// Owns one FFmpeg object, freed through the library's function for its kind.
template <typename T>
class Owned {
 public:
  Owned(T* object, void (*release)(T**)) : object_(object), release_(release) {}
  ~Owned() {
    if (object_) release_(&object_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return object_; }

 private:
  T* object_;
  void (*release_)(T**);
};

Error movieError(const std::string& what, const VideoLibrary& av, int code) {
  return errorf("{}: {}", what, av.errorText(code));
}

// The packet's time in seconds, from its presentation time or else its
// decoding time; absent when it has neither.
std::optional<double> packetSeconds(const AVPacket* packet, AVRational timeBase) {
  int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (at == AV_NOPTS_VALUE) return std::nullopt;
  return static_cast<double>(at) * timeBase.num / timeBase.den;
}

// Reads on to the first key frame at or after `at` (seconds in the
// stream's time) and leaves it in `chosen`, else the last one before it.
Result<void> scanForKeyFrame(const VideoLibrary& av, AVFormatContext* context, const AVStream* stream, double at,
                             AVPacket* chosen) {
  Owned<AVPacket> owned(av.packet_alloc(), av.packet_free);
  AVPacket* packet = owned.get();
  if (!packet) return errorf("out of memory");
  bool haveKey = false;
  for (;;) {
    int rc = av.read_frame(context, packet);
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      if (haveKey) break;
      return movieError("cannot read a frame", av, rc);
    }
    if (packet->stream_index != stream->index) {
      av.packet_unref(packet);
      continue;
    }
    std::optional<double> seconds = packetSeconds(packet, stream->time_base);
    if (packet->flags & AV_PKT_FLAG_KEY) {
      av.packet_unref(chosen);
      av.packet_move_ref(chosen, packet);
      haveKey = true;
      if (!seconds || *seconds >= at) return {};
      continue;
    }
    av.packet_unref(packet);
    if (haveKey && seconds && *seconds > at + kKeyFrameSearchSeconds) break;
  }
  if (!haveKey) return errorf("no key frame");
  return {};
}

// Goes to the key frame at or before `at` (seconds in the stream's time)
// and reads on from there. A container with an index (QuickTime, MP4) is
// taken straight to the key frame at or after it.
Result<void> seekKeyFrame(const VideoLibrary& av, AVFormatContext* context, AVStream* stream, double at,
                          AVPacket* chosen) {
  const AVRational timeBase = stream->time_base;
  auto target = static_cast<int64_t>(std::llround(at * timeBase.den / timeBase.num));
  if (const AVIndexEntry* key = av.index_entry_at(stream, target, 0)) target = key->timestamp;
  if (int rc = av.seek_frame(context, stream->index, target, AVSEEK_FLAG_BACKWARD); rc < 0) {
    return movieError("cannot seek", av, rc);
  }
  return scanForKeyFrame(av, context, stream, at, chosen);
}

// Decodes the one key frame: sent alone, then the decoder drained.
Result<void> decode(const VideoLibrary& av, AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame) {
  int rc = av.send_packet(decoder, packet);
  if (rc < 0) return movieError("cannot decode the frame", av, rc);
  rc = av.receive_frame(decoder, frame);
  if (rc == AVERROR(EAGAIN)) {
    (void)av.send_packet(decoder, nullptr);  // drains the decoder; receive_frame tells how that went
    rc = av.receive_frame(decoder, frame);
  }
  if (rc < 0) return movieError("cannot decode the frame", av, rc);
  return {};
}

// The frame's colours as 8-bit sRGB, with the YUV matrix and range its
// stream declares (unspecified: the HD matrix for HD sizes, else the SD
// one). An HLG or PQ frame is converted at 16 bits and tone-mapped.
Result<std::vector<unsigned char>> toRgb(const VideoLibrary& av, const AVFrame* frame) {
  const bool pq = frame->color_trc == AVCOL_TRC_SMPTE2084;
  const bool hdr = pq || frame->color_trc == AVCOL_TRC_ARIB_STD_B67;
  SwsContext* scaler =
      av.sws_get_context(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                         frame->height, hdr ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                         nullptr);
  if (!scaler) return errorf("cannot convert frames of {}x{}", frame->width, frame->height);
  int matrix = frame->colorspace;
  if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB) {
    matrix = hdr ? SWS_CS_BT2020 : frame->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
  const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  // A scaler that refuses the details keeps its default matrix.
  (void)av.sws_set_colorspace_details(scaler, av.sws_get_coefficients(matrix), fullRange ? 1 : 0,
                                      av.sws_get_coefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  const size_t samples = static_cast<size_t>(frame->width) * frame->height * 3;
  std::vector<unsigned char> rgb(hdr ? 0 : samples);
  std::vector<uint16_t> deep(hdr ? samples : 0);
  uint8_t* planes[4] = {hdr ? reinterpret_cast<uint8_t*>(deep.data()) : rgb.data(), nullptr, nullptr, nullptr};
  int strides[4] = {frame->width * 3 * (hdr ? 2 : 1), 0, 0, 0};
  int rows = av.sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  av.sws_free_context(scaler);
  if (rows != frame->height) return errorf("cannot convert the frame");
  if (hdr) return toneMapToSrgb(deep, pq ? HdrCurve::Pq : HdrCurve::Hlg);
  return rgb;
}

}  // namespace

Result<std::shared_ptr<const Image>> renderPoster(const std::string& path, ImageSize box, ContentMode mode) {
  auto loaded = videoLibrary();
  if (!loaded) return loaded.error();
  const VideoLibrary& av = **loaded;
  auto container = Container::open(av, path);
  if (!container) return errorf("cannot read the container: {}", container.error().message);
  AVFormatContext* context = container->get();
  int index = av.find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0 && av.find_stream_info(context, nullptr) >= 0) {
    index = av.find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  }
  if (index < 0) return errorf("no video stream");
  AVStream* stream = context->streams[index];
  const AVCodec* codec = av.find_decoder(stream->codecpar->codec_id);
  if (!codec) return errorf("no decoder for {} video", av.codec_name(stream->codecpar->codec_id));

  Owned<AVCodecContext> decoder(av.alloc_context(codec), av.free_context);
  if (!decoder.get()) return errorf("out of memory");
  if (int rc = av.parameters_to_context(decoder.get(), stream->codecpar); rc < 0) {
    return movieError("cannot set up the decoder", av, rc);
  }
  // One thread per render, as for photos: the export workers are the parallelism.
  decoder.get()->thread_count = 1;
  if (int rc = av.open_codec(decoder.get(), codec, nullptr); rc < 0) {
    return movieError("cannot open the decoder", av, rc);
  }

  double length = context->duration != AV_NOPTS_VALUE && context->duration > 0
                      ? static_cast<double>(context->duration) / AV_TIME_BASE
                      : 0;
  Owned<AVPacket> key(av.packet_alloc(), av.packet_free);
  Owned<AVFrame> frame(av.frame_alloc(), av.frame_free);
  if (!key.get() || !frame.get()) return errorf("out of memory");
  const AVRational timeBase = stream->time_base;
  const bool timed = timeBase.num > 0 && timeBase.den > 0;
  const double start = timed && stream->start_time != AV_NOPTS_VALUE
                           ? static_cast<double>(stream->start_time) * timeBase.num / timeBase.den
                           : 0;
  const double at = start + std::min(length / 10, kPosterLatestSeconds);
  const bool seeking = timed && at > start;
  Result<void> found = seeking ? seekKeyFrame(av, context, stream, at, key.get())
                               : scanForKeyFrame(av, context, stream, at, key.get());
  // A container that cannot seek (Matroska without an index) may have been
  // read to its end trying: it is read again from its start.
  std::optional<Container> again;
  if (!found && seeking) {
    auto reopened = Container::open(av, path);
    if (!reopened) return errorf("cannot read the container: {}", reopened.error().message);
    again.emplace(std::move(*reopened));
    if (static_cast<unsigned>(index) >= again->get()->nb_streams) return found.error();
    found = scanForKeyFrame(av, again->get(), again->get()->streams[index], at, key.get());
  }
  if (!found) return found.error();
  if (auto decoded = decode(av, decoder.get(), key.get(), frame.get()); !decoded) return decoded.error();
  auto rgb = toRgb(av, frame.get());
  if (!rgb) return rgb.error();
  const int quarterTurns = clockwiseRotation(av, stream) / 90;
  // A stream whose header does not say its pixel shape says it in its frames.
  const AVRational frameAspect = frame.get()->sample_aspect_ratio;
  const double aspect = frameAspect.num > 0 && frameAspect.den > 0
                            ? static_cast<double>(frameAspect.num) / frameAspect.den
                            : sampleAspect(stream);
  ImageSize shown{std::max(1.0, std::round(frame.get()->width * aspect)), static_cast<double>(frame.get()->height)};
  if (quarterTurns % 2 == 1) std::swap(shown.width, shown.height);

  auto vips = vipsLibrary();
  if (!vips) return vips.error();
  VipsImage* decoded = (*vips)->image_new_from_memory_copy(rgb->data(), rgb->size(), frame.get()->width,
                                                           frame.get()->height, 3, VIPS_FORMAT_UCHAR);
  return finishDecoded(decoded, fittedSize(shown, box, mode), quarterTurns, "poster frame");
}

}  // namespace keepframe::platform::folder
