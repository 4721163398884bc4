#include "platform/folder/video/video_library.h"

#include <cerrno>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder/safe_open.h"
#include "platform/folder/shared_library.h"

namespace keepframe::platform::folder {
namespace {

// This expands to a literal such as "libavutil.so." followed by the header's major number, so that
// only the ABI the headers describe is opened.
#define KEEPFRAME_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

// The sonames of the versions the headers above belong to, in the order
// they depend on each other.
constexpr const char* kAvutil = KEEPFRAME_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kSwscale = KEEPFRAME_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kAvcodec = KEEPFRAME_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = KEEPFRAME_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);

// The containers of the library's movie and sound extensions.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mp3,wav,aac";

// Opens one of the four libraries and binds its functions; `version` is
// its own version function among them, whose major must be the one
// compiled against (the same check as libvips').
template <class Bind>
Result<void> openPart(const char* soname, unsigned (*const& version)(), unsigned major, Bind bindAll) {
  // Whether any binding failed is checked below, before the version function is called, so a
  // missing symbol never gets called.
  auto shared = SharedLibrary::open(soname);
  if (!shared) return shared.error();
  bindAll(*shared);
  if (auto bound = shared->allBound(); !bound) return bound;
  // `version` is a reference to the caller's field, so it sees the pointer that `bindAll` has just
  // stored. A copy taken before the bind would still be null.
  if (AV_VERSION_MAJOR(version()) != major) {
    return errorf("{} has ABI version {}, not {}", soname, AV_VERSION_MAJOR(version()), major);
  }
  return {};
}

Result<VideoLibrary> loadVideoLibrary() {
  // Value-initialised, so every pointer starts null until its part binds it.
  VideoLibrary lib{};
  // The parts are opened in dependency order, and the first failure stops the load and becomes the
  // cached error.
  auto avutil = openPart(kAvutil, lib.avutil_version, LIBAVUTIL_VERSION_MAJOR, [&](SharedLibrary& shared) {
    shared.bind(lib.avutil_version, "avutil_version");
    shared.bind(lib.log_set_level, "av_log_set_level");
    shared.bind(lib.strerror, "av_strerror");
    shared.bind(lib.dict_get, "av_dict_get");
    shared.bind(lib.dict_set, "av_dict_set");
    shared.bind(lib.dict_free, "av_dict_free");
    shared.bind(lib.display_rotation_get, "av_display_rotation_get");
    shared.bind(lib.frame_alloc, "av_frame_alloc");
    shared.bind(lib.frame_free, "av_frame_free");
    shared.bind(lib.malloc, "av_malloc");
    shared.bind(lib.free, "av_free");
  });
  if (!avutil) return avutil.error();
  auto swscale = openPart(kSwscale, lib.swscale_version, LIBSWSCALE_VERSION_MAJOR, [&](SharedLibrary& shared) {
    shared.bind(lib.swscale_version, "swscale_version");
    shared.bind(lib.sws_get_context, "sws_getContext");
    shared.bind(lib.sws_free_context, "sws_freeContext");
    shared.bind(lib.sws_scale, "sws_scale");
    shared.bind(lib.sws_set_colorspace_details, "sws_setColorspaceDetails");
    shared.bind(lib.sws_get_coefficients, "sws_getCoefficients");
  });
  if (!swscale) return swscale.error();
  auto avcodec = openPart(kAvcodec, lib.avcodec_version, LIBAVCODEC_VERSION_MAJOR, [&](SharedLibrary& shared) {
    shared.bind(lib.avcodec_version, "avcodec_version");
    shared.bind(lib.find_decoder, "avcodec_find_decoder");
    shared.bind(lib.codec_name, "avcodec_get_name");
    shared.bind(lib.alloc_context, "avcodec_alloc_context3");
    shared.bind(lib.free_context, "avcodec_free_context");
    shared.bind(lib.parameters_to_context, "avcodec_parameters_to_context");
    shared.bind(lib.open_codec, "avcodec_open2");
    shared.bind(lib.send_packet, "avcodec_send_packet");
    shared.bind(lib.receive_frame, "avcodec_receive_frame");
    shared.bind(lib.packet_alloc, "av_packet_alloc");
    shared.bind(lib.packet_free, "av_packet_free");
    shared.bind(lib.packet_unref, "av_packet_unref");
    shared.bind(lib.packet_move_ref, "av_packet_move_ref");
  });
  if (!avcodec) return avcodec.error();
  auto avformat = openPart(kAvformat, lib.avformat_version, LIBAVFORMAT_VERSION_MAJOR, [&](SharedLibrary& shared) {
    shared.bind(lib.avformat_version, "avformat_version");
    shared.bind(lib.alloc_format_context, "avformat_alloc_context");
    shared.bind(lib.alloc_io_context, "avio_alloc_context");
    shared.bind(lib.free_io_context, "avio_context_free");
    shared.bind(lib.open_input, "avformat_open_input");
    shared.bind(lib.find_stream_info, "avformat_find_stream_info");
    shared.bind(lib.close_input, "avformat_close_input");
    shared.bind(lib.find_best_stream, "av_find_best_stream");
    shared.bind(lib.read_frame, "av_read_frame");
    shared.bind(lib.seek_frame, "av_seek_frame");
    shared.bind(lib.index_entry_at, "avformat_index_get_entry_from_timestamp");
    shared.bind(lib.stream_get_side_data, "av_stream_get_side_data");
  });
  if (!avformat) return avformat.error();
  // The log is silenced only once all four parts are bound, because this call goes through
  // avutil's pointer.
  lib.log_set_level(AV_LOG_QUIET);
  return lib;
}

// 64 KiB, the size of the read buffer handed to the I/O context.
constexpr int kIoBufferSize = 64 << 10;

// Each call returns the bytes read, AVERROR_EOF at end of file, or the errno as an FFmpeg code. A
// read interrupted by a signal is retried.
int readPacket(void* opaque, uint8_t* buffer, int size) {
  int fd = *static_cast<int*>(opaque);
  for (;;) {
    ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  int fd = *static_cast<int*>(opaque);
  // AVSEEK_SIZE asks only for the file's length, so the position is left where it is.
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  // AVSEEK_FORCE is FFmpeg's flag and not part of lseek's whence, so it is masked off. What
  // remains is SEEK_SET, SEEK_CUR or SEEK_END.
  off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

}  // namespace

std::string VideoLibrary::errorText(int code) const {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // A nonzero return means FFmpeg has no text for the code, so the number is shown instead, as in
  // "error -5".
  if (strerror(code, text, sizeof text) != 0) return fmt::format("error {}", code);
  return text;
}

Result<const VideoLibrary*> videoLibrary() {
  // A function-local static is initialised once, even across threads. A failed load is cached as
  // well, so it is never retried.
  static const Result<VideoLibrary> library = loadVideoLibrary();
  if (!library) return library.error();
  return &*library;
}

// State lives on the heap so that the address of `fd`, held by the I/O context, stays the same
// when a Container is moved.
struct Container::State {
  const VideoLibrary* av = nullptr;
  fs::File file;
  int fd = -1;  // what the reading callbacks are handed
  AVIOContext* io = nullptr;
  AVFormatContext* context = nullptr;

  // The input is closed before its I/O context is freed. The buffer is taken from `io->buffer`,
  // since FFmpeg may have replaced the one first handed over.
  ~State() {
    // `av` is set before either pointer can be set, so it is never null here.
    if (context) av->close_input(&context);
    if (io) {
      av->free(io->buffer);
      av->free_io_context(&io);
    }
  }
};

Result<Container> Container::open(const VideoLibrary& av, const std::string& path) {
  auto file = openRegularFile(path);
  if (!file) return file.error();
  auto state = std::make_unique<State>();
  state->av = &av;
  state->file = std::move(*file);
  state->fd = state->file.fd();
  // On this failure nothing has been allocated yet, and the file closes with `state`.
  auto* buffer = static_cast<unsigned char*>(av.malloc(kIoBufferSize));
  if (!buffer) return errorf("out of memory");
  state->io = av.alloc_io_context(buffer, kIoBufferSize, 0, &state->fd, readPacket, nullptr, seekTo);
  // The context did not take the buffer, so it is freed here. Later returns leave `io` and its
  // buffer to State's destructor.
  if (!state->io) {
    av.free(buffer);
    return errorf("out of memory");
  }
  AVFormatContext* context = av.alloc_format_context();
  if (!context) return errorf("out of memory");
  context->pb = state->io;
  // With this flag, closing the input leaves `pb` alone, which is why State frees the I/O context
  // itself.
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av.dict_set(&options, "format_whitelist", kFormats, 0);
  // Nothing a container names (a reference movie's other files) is opened.
  av.dict_set(&options, "protocol_whitelist", "none", 0);
  // No URL is given because input comes only through `pb`.
  int rc = av.open_input(&context, nullptr, nullptr, &options);
  av.dict_free(&options);
  // On failure the context is freed and set to null.
  state->context = context;
  // The context is already null here, so State frees only the I/O context.
  if (rc < 0) return Error{av.errorText(rc)};
  return Container(std::move(state));
}

Container::Container(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These members are defined here, where State is complete, as unique_ptr needs for its destructor.
Container::Container(Container&&) noexcept = default;
Container::~Container() = default;
AVFormatContext* Container::get() const { return state_->context; }

}  // namespace keepframe::platform::folder
