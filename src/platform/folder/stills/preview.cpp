#include "platform/folder/stills/preview.h"

#include <algorithm>
#include <cmath>

#include "platform/folder/safe_open.h"
#include "platform/folder/stills/vips_library.h"
#include "platform/folder/stills/vips_message.h"
#include "platform/folder/walk/media_types.h"

namespace keepframe::platform::folder {
namespace {

class VipsRendered final : public Image {
 public:
  explicit VipsRendered(VipsImage* image) : image_(image) {}
  ~VipsRendered() override { g_object_unref(image_); }
  VipsRendered(const VipsRendered&) = delete;
  VipsRendered& operator=(const VipsRendered&) = delete;
  VipsImage* get() const { return image_; }

 private:
  VipsImage* image_;
};

// Owns one reference to a VipsImage while a pipeline is being built.
struct Ref {
  VipsImage* image = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (image) g_object_unref(image);
    image = nullptr;
  }
  VipsImage* release() { return std::exchange(image, nullptr); }
};

Error vipsError(const VipsLibrary& vips, const std::string& path) {
  std::string message = vipsMessage(vips.error_buffer(), path);
  vips.error_clear();
  if (message.empty()) message = "cannot render";
  if (message.ends_with("is not a known file format")) return errorf("{}", unsupportedFormatReason(path));
  return errorf("render {}: {}", path, message);
}

// Previews are sRGB: an image with an embedded profile is converted from it
// after shrinking (where it costs least). One without is taken as sRGB and
// left as it is: a round trip through the profiles would move saturated
// colours. The encoders strip the profile, leaving sRGB by convention.
constexpr const char* kSrgb = "srgb";

// The option that asks libvips' thumbnail for the conversion, or the end of
// its option list when the image carries no profile.
const char* profileOption(const VipsLibrary& vips, VipsImage* header) {
  return vips.image_get_typeof(header, VIPS_META_ICC_NAME) != 0 ? "export_profile" : nullptr;
}

bool isJpeg(const VipsLibrary& vips, VipsImage* header) {
  const char* loader = nullptr;
  return vips.image_get_string(header, "vips-loader", &loader) == 0 && loader &&
         std::string_view(loader).starts_with("jpegload");
}

// libvips picks its HEIF loader by the file's leading brand and does not
// know those of image sequences (avis, msf1); libheif still reads their
// primary image. Null when neither reads the file (libvips' first error
// kept). `viaHeif` tells which one did.
VipsImage* loadHeader(const VipsLibrary& vips, const std::string& path, bool& viaHeif) {
  viaHeif = false;
  VipsImage* header = vips.image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (header) return header;
  std::string first = vips.error_buffer();
  vips.error_clear();
  if (vips.heifload(path.c_str(), &header, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) == 0) {
    viaHeif = true;
    return header;
  }
  vips.error_clear();
  vips.error(nullptr, "%s", first.c_str());
  return nullptr;
}

// The target box in pixels: the oriented image scaled to fit (or fill) the
// requested box, never enlarged, at least one pixel each way.
struct Target {
  int width = 1;
  int height = 1;
  double scale = 1;  // of the oriented image
};

Target targetFor(double width, double height, ImageSize box, ContentMode mode) {
  double sx = box.width / width;
  double sy = box.height / height;
  double scale = mode == ContentMode::AspectFill ? std::max(sx, sy) : std::min(sx, sy);
  if (!std::isfinite(scale) || scale > 1) scale = 1;
  Target t;
  t.scale = scale;
  t.width = std::max(1, static_cast<int>(std::lround(width * scale)));
  t.height = std::max(1, static_cast<int>(std::lround(height * scale)));
  return t;
}

// Loads the JPEG at the smallest libjpeg scale that still covers `scale`.
int coveringShrink(double scale) {
  for (int shrink : {8, 4, 2}) {
    if (shrink * scale <= 1.0) return shrink;
  }
  return 1;
}

// Alpha flattened on white, converted to 8-bit sRGB.
bool toDisplayable(const VipsLibrary& vips, Ref& image) {
  if (vips.image_hasalpha(image.image)) {
    Ref flat;
    double white[] = {255, 255, 255};
    VipsArrayDouble* background = vips.array_double_new(white, 3);
    int rc = vips.flatten(image.image, &flat.image, "background", background, nullptr);
    vips.area_unref(VIPS_AREA(background));
    if (rc != 0) return false;
    image.reset();
    image.image = flat.release();
  }
  if (vips.image_guess_interpretation(image.image) != VIPS_INTERPRETATION_sRGB ||
      image.image->BandFmt != VIPS_FORMAT_UCHAR) {
    Ref srgb;
    if (vips.colourspace(image.image, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return false;
    image.reset();
    image.image = srgb.release();
    if (image.image->BandFmt != VIPS_FORMAT_UCHAR) {
      Ref cast;
      if (vips.cast_uchar(image.image, &cast.image, nullptr) != 0) return false;
      image.reset();
      image.image = cast.release();
    }
  }
  return true;
}

}  // namespace

Result<std::shared_ptr<const Image>> renderImage(const std::string& path, ImageSize box, ContentMode mode,
                                                 JpegScaling scaling) {
  auto loaded = vipsLibrary();
  if (!loaded) return loaded.error();
  const VipsLibrary& vips = **loaded;
  // What earlier calls left (warnings of a render that succeeded) is not
  // this file's trouble.
  vips.error_clear();
  if (auto file = openRegularFile(path); !file) return file.error();

  Ref header;
  bool viaHeif = false;
  header.image = loadHeader(vips, path, viaHeif);
  if (!header.image) return vipsError(vips, path);
  double width = vips.image_get_width(header.image);
  double height = vips.image_get_height(header.image);
  if (vips.image_get_orientation_swap(header.image)) std::swap(width, height);
  Target target = targetFor(width, height, box, mode);
  const char* toSrgb = profileOption(vips, header.image);

  Ref out;
  if (viaHeif) {
    if (vips.thumbnail_image(header.image, &out.image, target.width, "height", target.height, "size", VIPS_SIZE_DOWN,
                             toSrgb, kSrgb, nullptr) != 0) {
      return vipsError(vips, path);
    }
  } else if (scaling == JpegScaling::CoveringScale && isJpeg(vips, header.image)) {
    Ref shrunk;
    if (vips.jpegload(path.c_str(), &shrunk.image, "shrink", coveringShrink(target.scale), "access",
                      VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr) != 0 ||
        // Exactly the target: libvips floors the shrunk size (1278 / 4 is
        // 319), which would take a pixel off the side that fills the box.
        vips.thumbnail_image(shrunk.image, &out.image, target.width, "height", target.height, "size",
                             VIPS_SIZE_FORCE, toSrgb, kSrgb, nullptr) != 0) {
      return vipsError(vips, path);
    }
  } else if (vips.thumbnail(path.c_str(), &out.image, target.width, "height", target.height, "size",
                            VIPS_SIZE_DOWN, "fail_on", VIPS_FAIL_ON_TRUNCATED, toSrgb, kSrgb,
                            nullptr) != 0) {
    return vipsError(vips, path);
  }
  if (!toDisplayable(vips, out)) return vipsError(vips, path);
  // Decoding happens here, so a damaged file fails the render, not the encode.
  Ref memory;
  memory.image = vips.image_copy_memory(out.image);
  if (!memory.image) return vipsError(vips, path);
  return std::shared_ptr<const Image>(std::make_shared<VipsRendered>(memory.release()));
}

std::optional<ImageSize> headerDisplaySize(const std::string& path) {
  auto loaded = vipsLibrary();
  if (!loaded) return std::nullopt;
  const VipsLibrary& vips = **loaded;
  vips.error_clear();
  Ref header;
  bool viaHeif = false;
  header.image = loadHeader(vips, path, viaHeif);
  if (!header.image) {
    vips.error_clear();
    return std::nullopt;
  }
  ImageSize size{static_cast<double>(vips.image_get_width(header.image)),
                 static_cast<double>(vips.image_get_height(header.image))};
  if (vips.image_get_orientation_swap(header.image)) std::swap(size.width, size.height);
  return size;
}

ImageSize fittedSize(ImageSize size, ImageSize box, ContentMode mode) {
  Target target = targetFor(size.width, size.height, box, mode);
  return ImageSize{static_cast<double>(target.width), static_cast<double>(target.height)};
}

Result<std::shared_ptr<const Image>> finishDecoded(VipsImage* decoded, ImageSize size, int quarterTurns,
                                                   const std::string& what) {
  const VipsLibrary& vips = **vipsLibrary();
  Ref in;
  in.image = decoded;
  // The decoder that made `decoded` reported its own trouble; what is in
  // the buffer now is from elsewhere.
  if (in.image) vips.error_clear();
  if (!in.image) return vipsError(vips, what);
  const bool sideways = quarterTurns % 2 == 1;
  const int width = static_cast<int>(sideways ? size.height : size.width);
  const int height = static_cast<int>(sideways ? size.width : size.height);
  // Exactly the size asked for: the caller's size is that of the listing.
  Ref out;
  if (vips.thumbnail_image(in.image, &out.image, width, "height", height, "size", VIPS_SIZE_FORCE, "no_rotate", TRUE,
                           profileOption(vips, in.image), kSrgb, nullptr) != 0) {
    return vipsError(vips, what);
  }
  if (quarterTurns % 4 != 0) {
    static constexpr VipsAngle kAngles[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270};
    Ref turned;
    if (vips.rot(out.image, &turned.image, kAngles[quarterTurns % 4], nullptr) != 0) return vipsError(vips, what);
    out.reset();
    out.image = turned.release();
  }
  if (!toDisplayable(vips, out)) return vipsError(vips, what);
  Ref memory;
  memory.image = vips.image_copy_memory(out.image);
  if (!memory.image) return vipsError(vips, what);
  return std::shared_ptr<const Image>(std::make_shared<VipsRendered>(memory.release()));
}

ImageSize renderedSize(const Image& image) {
  const auto* rendered = dynamic_cast<const VipsRendered*>(&image);
  if (!rendered) return {};
  // A rendered image means the library is loaded.
  const VipsLibrary& vips = **vipsLibrary();
  return ImageSize{static_cast<double>(vips.image_get_width(rendered->get())),
                   static_cast<double>(vips.image_get_height(rendered->get()))};
}

std::optional<std::array<double, 3>> averageColour(const Image& image) {
  const auto* rendered = dynamic_cast<const VipsRendered*>(&image);
  if (!rendered || rendered->get()->Bands < 3) return std::nullopt;
  const VipsLibrary& vips = **vipsLibrary();
  std::array<double, 3> mean{};
  for (int band = 0; band < 3; ++band) {
    Ref one;
    if (vips.extract_band(rendered->get(), &one.image, band, nullptr) != 0 ||
        vips.avg(one.image, &mean[static_cast<size_t>(band)], nullptr) != 0) {
      vips.error_clear();
      return std::nullopt;
    }
  }
  return mean;
}

std::optional<std::array<double, 3>> averageColour(const Image& image, int left, int top, int width, int height) {
  const auto* rendered = dynamic_cast<const VipsRendered*>(&image);
  if (!rendered) return std::nullopt;
  const VipsLibrary& vips = **vipsLibrary();
  Ref part;
  if (vips.extract_area(rendered->get(), &part.image, left, top, width, height, nullptr) != 0) {
    vips.error_clear();
    return std::nullopt;
  }
  const VipsRendered area(part.release());
  return averageColour(area);
}

std::optional<std::string> encodeImage(const Image& image, const std::string& format, int quality) {
  const auto* rendered = dynamic_cast<const VipsRendered*>(&image);
  if (!rendered) return std::nullopt;
  const VipsLibrary& vips = **vipsLibrary();
  VipsImage* in = rendered->get();
  const int q = std::clamp(quality, 1, 100);
  void* buffer = nullptr;
  size_t length = 0;
  int rc = -1;
  if (format == "jpeg") {
    rc = vips.jpegsave_buffer(in, &buffer, &length, "Q", q, "strip", TRUE, nullptr);
  } else if (format == "png") {
    rc = vips.pngsave_buffer(in, &buffer, &length, "strip", TRUE, nullptr);
  } else if (format == "heic") {
    rc = vips.heifsave_buffer(in, &buffer, &length, "Q", q, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                              "strip", TRUE, nullptr);
  } else if (format == "webp") {
    rc = vips.webpsave_buffer(in, &buffer, &length, "Q", q, "strip", TRUE, nullptr);
  } else {
    return std::nullopt;
  }
  if (rc != 0) {
    vips.error_clear();
    return std::nullopt;
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace keepframe::platform::folder
