#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include "base/error.h"

// FFmpeg's libraries, opened on first use like libvips: only listing a
// movie's header or rendering its poster frame needs them, and linked at
// start-up they would load with every command.
namespace keepframe::platform::folder {

struct VideoLibrary {
  decltype(&::avutil_version) avutil_version;
  decltype(&::av_log_set_level) log_set_level;
  decltype(&::av_strerror) strerror;
  decltype(&::av_dict_get) dict_get;
  decltype(&::av_dict_set) dict_set;
  decltype(&::av_dict_free) dict_free;
  decltype(&::av_display_rotation_get) display_rotation_get;
  decltype(&::av_frame_alloc) frame_alloc;
  decltype(&::av_frame_free) frame_free;
  decltype(&::av_malloc) malloc;
  decltype(&::av_free) free;

  decltype(&::avcodec_version) avcodec_version;
  decltype(&::avcodec_find_decoder) find_decoder;
  decltype(&::avcodec_get_name) codec_name;
  decltype(&::avcodec_alloc_context3) alloc_context;
  decltype(&::avcodec_free_context) free_context;
  decltype(&::avcodec_parameters_to_context) parameters_to_context;
  decltype(&::avcodec_open2) open_codec;
  decltype(&::avcodec_send_packet) send_packet;
  decltype(&::avcodec_receive_frame) receive_frame;
  decltype(&::av_packet_alloc) packet_alloc;
  decltype(&::av_packet_free) packet_free;
  decltype(&::av_packet_unref) packet_unref;
  decltype(&::av_packet_move_ref) packet_move_ref;

  decltype(&::avformat_version) avformat_version;
  decltype(&::avformat_alloc_context) alloc_format_context;
  decltype(&::avio_alloc_context) alloc_io_context;
  decltype(&::avio_context_free) free_io_context;
  decltype(&::avformat_open_input) open_input;
  decltype(&::avformat_find_stream_info) find_stream_info;
  decltype(&::avformat_close_input) close_input;
  decltype(&::av_find_best_stream) find_best_stream;
  decltype(&::av_read_frame) read_frame;
  decltype(&::av_seek_frame) seek_frame;
  decltype(&::avformat_index_get_entry_from_timestamp) index_entry_at;
  decltype(&::av_stream_get_side_data) stream_get_side_data;

  decltype(&::swscale_version) swscale_version;
  decltype(&::sws_getContext) sws_get_context;
  decltype(&::sws_freeContext) sws_free_context;
  decltype(&::sws_scale) sws_scale;
  decltype(&::sws_setColorspaceDetails) sws_set_colorspace_details;
  decltype(&::sws_getCoefficients) sws_get_coefficients;

  // FFmpeg's text for an error code.
  std::string errorText(int code) const;
};

// The libraries, loaded once for the process with their log silenced (a
// damaged movie is reported as its asset's error). The error says why they
// could not be loaded; it is the same on every call.
Result<const VideoLibrary*> videoLibrary();

// An opened container, closed when it goes. It is read through the file
// descriptor of a regular file (never by name, so no pipe, device or link
// put in the file's place is followed) and only as one of the container
// formats the library's extensions name.
class Container {
 public:
  // The error is FFmpeg's reason, or the file system's.
  static Result<Container> open(const VideoLibrary& av, const std::string& path);
  Container(Container&&) noexcept;
  Container& operator=(Container&&) = delete;
  Container(const Container&) = delete;
  ~Container();
  AVFormatContext* get() const;
  AVFormatContext* operator->() const { return get(); }

 private:
  struct State;
  explicit Container(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace keepframe::platform::folder
