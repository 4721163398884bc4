#include "platform/folder/raw/raw_image.h"

#include <fmt/format.h>
#include <cctype>
#include <cmath>
#include <ctime>

#include "platform/folder/raw/raw_library.h"
#include "platform/folder/safe_open.h"
#include "platform/folder/walk/media_types.h"

namespace keepframe::platform::folder {
namespace {

// What LibRaw's data-error callback saw: it reports a short read or corrupt
// data there while the call itself may still succeed.
struct DataProblem {
  std::string what;
};

void noteDataProblem(void* data, const char*, const int offset) {
  auto* problem = static_cast<DataProblem*>(data);
  if (!problem->what.empty()) return;  // the first one is the cause
  problem->what = offset < 0 ? "unexpected end of file" : fmt::format("corrupt data at byte {}", offset);
}

// One LibRaw handle on one file.
class RawHandle {
 public:
  RawHandle(const RawLibrary& raw, libraw_data_t* data) : raw_(raw), data_(data) {
    raw_.set_dataerror_handler(data_, noteDataProblem, &problem_);
  }
  ~RawHandle() { raw_.close(data_); }
  RawHandle(const RawHandle&) = delete;
  RawHandle& operator=(const RawHandle&) = delete;

  libraw_data_t* get() const { return data_; }
  const RawLibrary& library() const { return raw_; }

  // The reason a call failed (or succeeded over damaged data); empty when
  // neither happened.
  std::string failure(int rc) const {
    if (!problem_.what.empty()) return "damaged file: " + problem_.what;
    if (rc == LIBRAW_SUCCESS) return {};
    if (rc == LIBRAW_UNSUFFICIENT_MEMORY || rc == LIBRAW_TOO_BIG) return raw_.strerror(rc);
    // LibRaw's I/O error is a read past the end of the file it opened.
    if (rc == LIBRAW_IO_ERROR) return "damaged file: unexpected end of file";
    return fmt::format("damaged file: {}", raw_.strerror(rc));
  }

 private:
  const RawLibrary& raw_;
  libraw_data_t* data_;
  DataProblem problem_;
};

Result<std::unique_ptr<RawHandle>> openRaw(const std::string& path) {
  // Checked first so a pipe or device put in a file's place cannot block us.
  if (auto file = openRegularFile(path); !file) return file.error();
  auto loaded = rawLibrary();
  if (!loaded) return loaded.error();
  const RawLibrary& raw = **loaded;
  // Without the default callback, which prints data errors on the terminal.
  libraw_data_t* data = raw.init(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  if (!data) return errorf("cannot start LibRaw");
  auto handle = std::make_unique<RawHandle>(raw, data);
  // A DNG's crop is applied by LibRaw itself; other makers' crops come as
  // the inset crop readRawHeader applies.
  data->params.raw_processing_options |= LIBRAW_PROCESSING_USE_DNG_DEFAULT_CROP;
  int rc = raw.open_file(data, path.c_str());
  if (rc == LIBRAW_FILE_UNSUPPORTED) return errorf("{}", unsupportedFormatReason(path));
  if (std::string why = handle->failure(rc); !why.empty()) return errorf("{}", why);
  return handle;
}

// LibRaw's flip: bit 2 swaps the axes, bits 0 and 1 mirror them; cameras
// write only the four rotations.
int quarterTurnsOfFlip(int flip) {
  switch (flip) {
    case 3:
      return 2;
    case 5:
      return 3;
    case 6:
      return 1;
    default:
      return 0;
  }
}

std::string localTimeText(time_t timestamp) {
  std::tm tm{};
  if (timestamp <= 0 || !localtime_r(&timestamp, &tm)) return {};
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0) return {};
  return text;
}

std::optional<Location> locationOf(const libraw_gps_info_t& gps) {
  if (!gps.gpsparsed) return std::nullopt;
  bool south = gps.latref == 'S';
  bool west = gps.longref == 'W';
  if ((!south && gps.latref != 'N') || (!west && gps.longref != 'E')) return std::nullopt;
  auto degrees = [](const float(&dms)[3]) {
    return static_cast<double>(dms[0]) + static_cast<double>(dms[1]) / 60 + static_cast<double>(dms[2]) / 3600;
  };
  Location location;
  location.latitude = degrees(gps.latitude) * (south ? -1 : 1);
  location.longitude = degrees(gps.longitude) * (west ? -1 : 1);
  if (!std::isfinite(location.latitude) || !std::isfinite(location.longitude) || std::abs(location.latitude) > 90 ||
      std::abs(location.longitude) > 180) {
    return std::nullopt;
  }
  if (std::isfinite(gps.altitude)) location.altitude = static_cast<double>(gps.altitude) * (gps.altref == 1 ? -1 : 1);
  return location;
}

// An image LibRaw made in memory, kept until the last holder lets go.
RawPixels pixelsOf(const RawLibrary& raw, libraw_processed_image_t* image) {
  RawPixels pixels;
  pixels.owner = std::shared_ptr<const void>(image, [&raw](const void* p) {
    raw.dcraw_clear_mem(static_cast<libraw_processed_image_t*>(const_cast<void*>(p)));
  });
  pixels.isJpeg = image->type == LIBRAW_IMAGE_JPEG;
  pixels.data = image->data;
  pixels.size = image->data_size;
  pixels.width = image->width;
  pixels.height = image->height;
  pixels.bands = image->colors;
  return pixels;
}

}  // namespace

bool isUnknownToLibRaw(const Error& error) { return error.message.starts_with("unsupported format ("); }

Result<RawHeader> readRawHeader(const std::string& path) {
  auto handle = openRaw(path);
  if (!handle) return handle.error();
  libraw_data_t* data = (*handle)->get();
  RawHeader header;
  header.quarterTurns = quarterTurnsOfFlip(data->sizes.flip);
  // The developed size (rotation, pixel aspect, the diagonal sensors of old
  // Fuji cameras); the call spoils the handle for developing, which this one
  // never does.
  if (int rc = (*handle)->library().adjust_sizes_info_only(data); rc != LIBRAW_SUCCESS) {
    return errorf("{}", (*handle)->failure(rc));
  }
  const auto& sizes = data->sizes;
  const bool sideways = (sizes.flip & 4) != 0;
  header.visible = ImageSize{static_cast<double>(sizes.iwidth), static_cast<double>(sizes.iheight)};
  if (header.visible.width < 1 || header.visible.height < 1) return errorf("damaged file: no image size");
  // The crop is in sensels, so it is taken only where a sensel makes a
  // pixel (no stretching, no diagonal sensor).
  const unsigned developedWidth = sideways ? sizes.iheight : sizes.iwidth;
  const unsigned developedHeight = sideways ? sizes.iwidth : sizes.iheight;
  const auto& inset = sizes.raw_inset_crop;
  if (developedWidth == sizes.width && developedHeight == sizes.height && inset.cwidth > 0 && inset.cheight > 0 &&
      inset.cleft >= sizes.left_margin && inset.ctop >= sizes.top_margin &&
      inset.cleft - sizes.left_margin + inset.cwidth <= sizes.width &&
      inset.ctop - sizes.top_margin + inset.cheight <= sizes.height) {
    header.crop = {static_cast<unsigned>(inset.cleft - sizes.left_margin),
                   static_cast<unsigned>(inset.ctop - sizes.top_margin), inset.cwidth, inset.cheight};
    header.visible = sideways ? ImageSize{static_cast<double>(inset.cheight), static_cast<double>(inset.cwidth)}
                              : ImageSize{static_cast<double>(inset.cwidth), static_cast<double>(inset.cheight)};
  }
  header.creationLocal = localTimeText(data->other.timestamp);
  header.location = locationOf(data->other.parsed_gps);
  return header;
}

std::optional<RawPixels> embeddedPreview(const std::string& path) {
  auto handle = openRaw(path);
  if (!handle) return std::nullopt;
  const RawLibrary& raw = (*handle)->library();
  libraw_data_t* data = (*handle)->get();
  if (raw.unpack_thumb(data) != LIBRAW_SUCCESS || !(*handle)->failure(LIBRAW_SUCCESS).empty()) return std::nullopt;
  int rc = LIBRAW_SUCCESS;
  libraw_processed_image_t* image = raw.dcraw_make_mem_thumb(data, &rc);
  if (!image) return std::nullopt;
  RawPixels pixels = pixelsOf(raw, image);
  bool bitmap = image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 && image->colors == 3;
  if (!pixels.isJpeg && !bitmap) return std::nullopt;
  return pixels;
}

Result<RawPixels> developRaw(const std::string& path, const RawHeader& header, Develop develop) {
  auto handle = openRaw(path);
  if (!handle) return handle.error();
  const RawLibrary& raw = (*handle)->library();
  libraw_data_t* data = (*handle)->get();
  data->params.half_size = develop == Develop::HalfSize ? 1 : 0;
  if (develop == Develop::Quick) data->params.user_qual = 0;  // bilinear
  if (header.crop[2] > 0) {
    for (size_t i = 0; i < header.crop.size(); ++i) data->params.cropbox[i] = header.crop[i];
  }
  data->params.use_camera_wb = 1;
  data->params.output_bps = 8;
  data->params.output_color = 1;  // sRGB
  if (std::string why = (*handle)->failure(raw.unpack(data)); !why.empty()) return errorf("{}", why);
  if (std::string why = (*handle)->failure(raw.dcraw_process(data)); !why.empty()) return errorf("{}", why);
  int rc = LIBRAW_SUCCESS;
  libraw_processed_image_t* image = raw.dcraw_make_mem_image(data, &rc);
  if (!image) return errorf("{}", (*handle)->failure(rc == LIBRAW_SUCCESS ? LIBRAW_UNSPECIFIED_ERROR : rc));
  RawPixels pixels = pixelsOf(raw, image);
  if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1)) {
    return errorf("{}: {} colours of {} bits", unsupportedFormatReason(path), image->colors, image->bits);
  }
  return pixels;
}

}  // namespace keepframe::platform::folder
