/*
 * Encodes made-up videos and tones with FFmpeg's libraries. Output owns the muxer and encoder
 * contexts and a reused packet, and callers go begin, set encoder fields, open, encode each frame,
 * finish; its destructor frees whatever was allocated if a step fails. writeSampleMovie paints two
 * flat halves with optional grain in RGB and converts each frame to YUV 4:2:0 with swscale;
 * writeSampleSound writes a mono 440 Hz sine in the encoder's first listed sample format.
 */
#include "support/sample_media/sample_video.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace keepframe::platform::folder {
namespace {

Error avError(const std::string& path, const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return errorf("write {}: {}: {}", path, what, text);
}

// The output file with one stream being encoded into it.
struct Output {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = av_packet_alloc();

  explicit Output(std::string p) : path(std::move(p)) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // The IO context is closed only if still open; finish closes and nulls it, so a finished file is
  // not closed twice.
  ~Output() {
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  Result<void> begin(const char* encoderName, const std::vector<std::pair<std::string, std::string>>& tags) {
    int rc = avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str());
    if (rc < 0) return avError(path, "container", rc);
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder) return errorf("write {}: no encoder {}", path, encoderName);
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(encoder);
    if (!stream || !codec) return errorf("write {}: out of memory", path);
    bool reverseDomain = false;
    for (const auto& [key, value] : tags) {
      av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0);
      // Any key containing a dot turns on the option below, once for all tags.
      reverseDomain = reverseDomain || key.find('.') != std::string::npos;
    }
    // Reverse-domain keys (Apple's, Android's) go into the container's own
    // metadata list, as phones write them.
    if (reverseDomain) av_opt_set(format->priv_data, "movflags", "use_metadata_tags", 0);
    return {};
  }

  Result<void> open() {
    // The global-header flag has to be set before avcodec_open2 so the encoder puts its headers
    // where such containers expect them.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(codec, codec->codec, nullptr);
    if (rc < 0) return avError(path, "encoder", rc);
    rc = avcodec_parameters_from_context(stream->codecpar, codec);
    if (rc < 0) return avError(path, "stream", rc);
    // The stream's time base is only a request; writing the header may change it, which is why
    // encode rescales each packet.
    stream->time_base = codec->time_base;
    rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return avError(path, "open", rc);
    rc = avformat_write_header(format, nullptr);
    if (rc < 0) return avError(path, "header", rc);
    return {};
  }

  // Sends a frame (null: the end) and writes what the encoder gives back.
  Result<void> encode(const AVFrame* frame) {
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0) return avError(path, "encode", rc);
    // Drains every packet the encoder has ready; EAGAIN means it wants more input and EOF means it
    // is fully flushed, both normal ends.
    while ((rc = avcodec_receive_packet(codec, packet)) >= 0) {
      // The last frame lasts as long as the others.
      if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
      // Timestamps go from the codec's 1/fps or 1/sample-rate base to whatever base the muxer
      // settled on.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      rc = av_interleaved_write_frame(format, packet);
      if (rc < 0) return avError(path, "write", rc);
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return avError(path, "encode", rc);
    return {};
  }

  Result<void> finish() {
    // The null frame flushes delayed packets before the trailer is written.
    if (auto flushed = encode(nullptr); !flushed) return flushed;
    int rc = av_write_trailer(format);
    if (rc < 0) return avError(path, "trailer", rc);
    rc = avio_closep(&format->pb);
    if (rc < 0) return avError(path, "close", rc);
    return {};
  }
};

struct FrameRef {
  AVFrame* frame = av_frame_alloc();
  FrameRef() = default;
  FrameRef(const FrameRef&) = delete;
  FrameRef& operator=(const FrameRef&) = delete;
  ~FrameRef() { av_frame_free(&frame); }
};

}  // namespace

Result<void> writeSampleMovie(const std::string& path, const SampleMovie& movie) {
  av_log_set_level(AV_LOG_QUIET);  // failures come back as errors
  Output out(path);
  if (auto begun = out.begin(movie.encoder.c_str(), movie.tags); !begun) return begun;
  AVCodecContext* c = out.codec;
  c->width = movie.width;
  c->height = movie.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, movie.framesPerSecond};
  c->framerate = AVRational{movie.framesPerSecond, 1};
  c->gop_size = movie.keyFrameInterval;
  c->max_b_frames = 0;
  c->colorspace = AVCOL_SPC_SMPTE170M;  // what swscale converts with by default
  c->color_range = AVCOL_RANGE_MPEG;
  c->sample_aspect_ratio = AVRational{movie.sampleAspect[0], movie.sampleAspect[1]};
  out.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  c->color_trc = static_cast<AVColorTransferCharacteristic>(movie.transfer);
  if (movie.transfer == AVCOL_TRC_SMPTE2084 || movie.transfer == AVCOL_TRC_ARIB_STD_B67) {
    // Greys come out the same through either matrix.
    c->colorspace = AVCOL_SPC_BT2020_NCL;
    c->color_primaries = AVCOL_PRI_BT2020;
  }
  if (movie.encoder == "libx264") {
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    // Equal keyint and min-keyint with scenecut off give a key frame exactly every
    // keyFrameInterval frames.
    av_opt_set(c->priv_data, "x264-params", fmt::format("keyint={}:min-keyint={}:scenecut=0", movie.keyFrameInterval,
                                                        movie.keyFrameInterval).c_str(), 0);
  } else {
    // Example: 640 by 480 at 30 fps gives 640 * 480 * 30 / 4 = 2,304,000 bits per second.
    c->bit_rate = static_cast<int64_t>(movie.width) * movie.height * movie.framesPerSecond / 4;
    // Key frames only where asked, not where the picture changes.
    av_opt_set_int(c, "sc_threshold", 1'000'000'000, AV_OPT_SEARCH_CHILDREN);
  }
  if (movie.rotation != 0) {
    // The display matrix is nine 32-bit values attached to the stream as side data.
    auto* matrix = reinterpret_cast<int32_t*>(
        av_stream_new_side_data(out.stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
    if (!matrix) return errorf("write {}: out of memory", path);
    av_display_rotation_set(matrix, movie.rotation);  // clockwise, unlike what reads it
  }
  if (auto opened = out.open(); !opened) return opened;

  SwsContext* toYuv = sws_getContext(movie.width, movie.height, AV_PIX_FMT_RGB24, movie.width, movie.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  FrameRef frame;
  frame.frame->format = AV_PIX_FMT_YUV420P;
  frame.frame->width = movie.width;
  frame.frame->height = movie.height;
  if (!toYuv || av_frame_get_buffer(frame.frame, 0) < 0) {
    sws_freeContext(toYuv);
    return errorf("write {}: out of memory", path);
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(movie.width) * movie.height * 3);
  // Example: 2.5 seconds at 30 fps gives 75 frames, numbered 0 to 74.
  const int frames = static_cast<int>(std::lround(movie.seconds * movie.framesPerSecond));
  uint32_t noise = 12345;
  Result<void> written;
  for (int n = 0; n < frames && written; ++n) {
    std::array<int, 3> top = movie.top;
    // Every entry whose start has passed applies in list order, so the last such one wins; from
    // 1.0 s at 30 fps applies from frame 30, and the tolerance covers a product a hair above a
    // whole number.
    for (const auto& [from, colour] : movie.topFrom) {
      if (n >= from * movie.framesPerSecond - 1e-9) top = colour;
    }
    for (int y = 0; y < movie.height; ++y) {
      // Rows before height / 2 take the top colour, so an odd height gives the bottom colour the
      // extra row.
      const auto& colour = y < movie.height / 2 ? top : movie.bottom;
      uint8_t* row = rgb.data() + static_cast<size_t>(y) * movie.width * 3;
      for (int x = 0; x < movie.width; ++x) {
        for (int band = 0; band < 3; ++band) {
          int value = colour[static_cast<size_t>(band)];
          if (movie.grain > 0) {
            // A fixed-seed linear congruential generator gives the same grain every run; its top
            // byte, 0..255, modulo 2 * grain + 1 minus grain gives an offset from -grain to grain,
            // such as -4..4 for grain 4.
            noise = noise * 1664525 + 1013904223;
            value += static_cast<int>(noise >> 24) % (2 * movie.grain + 1) - movie.grain;
          }
          row[x * 3 + band] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
      }
    }
    // The encoder may still hold a reference to the last frame's buffers, so a fresh buffer is
    // obtained if needed before writing into it.
    if (av_frame_make_writable(frame.frame) < 0) {
      written = errorf("write {}: out of memory", path);
      break;
    }
    const uint8_t* planes[1] = {rgb.data()};
    int strides[1] = {movie.width * 3};
    sws_scale(toYuv, planes, strides, 0, movie.height, frame.frame->data, frame.frame->linesize);
    frame.frame->pts = n;
    written = out.encode(frame.frame);
  }
  sws_freeContext(toYuv);
  if (!written) return written;
  return out.finish();
}

Result<void> writeSampleSound(const std::string& path, const SampleSound& sound) {
  av_log_set_level(AV_LOG_QUIET);
  Output out(path);
  // Without a dot, rfind gives npos and the +1 wraps to 0, so the whole path is the extension and
  // AAC is chosen.
  std::string extension = path.substr(path.rfind('.') + 1);
  const char* encoder = extension == "wav" ? "pcm_s16le" : extension == "mp3" ? "libmp3lame" : "aac";
  if (auto begun = out.begin(encoder, sound.tags); !begun) return begun;
  AVCodecContext* c = out.codec;
  c->sample_rate = 44100;
  // Uses the first format the encoder lists, or packed 16-bit when it lists none.
  c->sample_fmt = c->codec->sample_fmts ? c->codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&c->ch_layout, 1);
  c->bit_rate = 64000;
  c->time_base = AVRational{1, c->sample_rate};
  if (auto opened = out.open(); !opened) return opened;

  // An encoder's fixed frame size is used as is; when it reports 0, frames of 1024 samples are
  // sent.
  const int perFrame = c->frame_size > 0 ? c->frame_size : 1024;
  // Example: 1.5 seconds is 66150 samples, with 1024 per frame 64 full frames and a last one of
  // 614.
  const auto total = static_cast<int64_t>(std::lround(sound.seconds * c->sample_rate));
  FrameRef frame;
  Result<void> written;
  for (int64_t at = 0; at < total && written; at += perFrame) {
    // Unreferencing first gives each frame a new buffer, since the encoder may keep the previous
    // one.
    av_frame_unref(frame.frame);
    frame.frame->format = c->sample_fmt;
    frame.frame->nb_samples = static_cast<int>(std::min<int64_t>(perFrame, total - at));
    frame.frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&frame.frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(frame.frame, 0) < 0) return errorf("write {}: out of memory", path);
    // With one channel, planar and packed layouts are the same single array in data[0], so one
    // write per sample fits either.
    for (int i = 0; i < frame.frame->nb_samples; ++i) {
      double value = 0.3 * std::sin(2 * M_PI * 440 * static_cast<double>(at + i) / c->sample_rate);
      switch (c->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
          reinterpret_cast<float*>(frame.frame->data[0])[i] = static_cast<float>(value);
          break;
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(frame.frame->data[0])[i] = static_cast<int16_t>(value * 32767);
          break;
        case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(frame.frame->data[0])[i] = static_cast<int32_t>(value * 2147483647.0);
          break;
        default:
          return errorf("write {}: unexpected sample format", path);
      }
    }
    frame.frame->pts = at;
    written = out.encode(frame.frame);
  }
  if (!written) return written;
  return out.finish();
}

}  // namespace keepframe::platform::folder
