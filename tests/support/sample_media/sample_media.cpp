/*
 * Draws made-up photos with libvips and writes them in the format named by the path's extension,
 * then adds metadata. For HEIF and AVIF an encoded EXIF block rides on the pixels into the saver;
 * for JPEG, PNG and TIFF the picture is optionally converted to a colour profile, saved, then
 * reopened with exiv2 to write EXIF, XMP and IPTC. Ref owns each intermediate VipsImage, so every
 * early return releases what was made.
 */
#include "support/sample_media/sample_media.h"

#include <cmath>

#include <vips/vips.h>

// exiv2 0.27 hands out std::auto_ptr, deprecated in the language since.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "base/paths.h"
#include "platform/folder/stills/vips_library.h"
#include "platform/folder/walk/media_types.h"

namespace keepframe::platform::folder {
namespace {

// Owns one libvips image reference; a function taking a Ref& for output hands its result over by
// filling image.
struct Ref {
  VipsImage* image = nullptr;
  ~Ref() {
    if (image) g_object_unref(image);
  }
};

// Takes the text libvips has gathered and clears it, so a later failure does not report this one's
// message as well.
Error vipsError(const std::string& path) {
  std::string message = vips_error_buffer();
  vips_error_clear();
  return errorf("write {}: {}", path, message);
}

bool drawFlat(const SampleImage& sample, Ref& out) {
  Ref black, coloured, cast;
  double scale[] = {1, 1, 1};
  double colour[] = {static_cast<double>((*sample.flatColour)[0]), static_cast<double>((*sample.flatColour)[1]),
                     static_cast<double>((*sample.flatColour)[2])};
  // A black three-band image with each band offset by the colour gives that colour everywhere; the
  // cast and copy make it 8-bit sRGB.
  if (vips_black(&black.image, sample.width, sample.height, "bands", 3, nullptr) ||
      vips_linear(black.image, &coloured.image, scale, colour, 3, nullptr) ||
      vips_cast_uchar(coloured.image, &cast.image, nullptr) ||
      vips_copy(cast.image, &out.image, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr)) {
    return false;
  }
  vips_image_set_int(out.image, "orientation", 1);
  return true;
}

// In the named profile, tagged with it.
bool convertToProfile(const std::string& profile, Ref& image) {
  Ref converted;
  if (vips_icc_transform(image.image, &converted.image, profile.c_str(), "input_profile", "srgb", "embedded", FALSE,
                         nullptr)) {
    return false;
  }
  // The old image is released and the converted one moved in; nulling converted keeps its
  // destructor from releasing it a second time.
  g_object_unref(image.image);
  image.image = converted.image;
  converted.image = nullptr;
  return true;
}

// Red across, green down, blue from the seed, plus grain.
bool drawPicture(const SampleImage& sample, Ref& out) {
  if (sample.flatColour) return drawFlat(sample, out);
  Ref xy, scaled, blue, rgb, noise, noisy;
  // Scales the x and y coordinates to reach about 255 at the far edge: at 640 by 480, pixel (320,
  // 240) becomes 127.5 and 127.5. The max guards against a zero size.
  double scale[] = {255.0 / std::max(1, sample.width), 255.0 / std::max(1, sample.height)};
  double zero[] = {0, 0};
  if (vips_xyz(&xy.image, sample.width, sample.height, nullptr) ||
      vips_linear(xy.image, &scaled.image, scale, zero, 2, nullptr) ||
      vips_linear1(scaled.image, &blue.image, 0, (sample.seed * 47) % 256, nullptr)) {
    return false;
  }
  VipsImage* bands[] = {scaled.image, blue.image};
  Ref joined;
  if (vips_bandjoin(bands, &joined.image, 2, nullptr)) return false;
  // xyz gives two bands, the blue copy two more: keep three.
  if (vips_extract_band(joined.image, &rgb.image, 0, "n", 3, nullptr) ||
      vips_gaussnoise(&noise.image, sample.width, sample.height, "sigma", 12.0, "mean", 0.0, nullptr) ||
      vips_add(rgb.image, noise.image, &noisy.image, nullptr) || vips_cast_uchar(noisy.image, &out.image, nullptr)) {
    return false;
  }
  vips_image_set_int(out.image, "orientation", 1);
  return true;
}

std::string gpsTriple(double degrees) {
  degrees = std::fabs(degrees);
  int whole = static_cast<int>(degrees);
  double minutes = (degrees - whole) * 60;
  int wholeMinutes = static_cast<int>(minutes);
  // Example: 48.8584 gives 48 degrees and 51.504 minutes, so 51 minutes and 30240 thousandths of a
  // second, "48/1 51/1 30240/1000"; the sign goes into the reference letter instead.
  long seconds = std::lround((minutes - wholeMinutes) * 60 * 1000);
  return fmt::format("{}/1 {}/1 {}/1000", whole, wholeMinutes, seconds);
}

Exiv2::ExifData exifFor(const SampleImage& sample) {
  Exiv2::ExifData exif;
  if (sample.orientation > 0) exif["Exif.Image.Orientation"] = static_cast<uint16_t>(sample.orientation);
  if (!sample.dateTimeOriginal.empty()) exif["Exif.Photo.DateTimeOriginal"] = sample.dateTimeOriginal;
  if (!sample.offsetTimeOriginal.empty()) exif["Exif.Photo.OffsetTimeOriginal"] = sample.offsetTimeOriginal;
  if (sample.latitude && sample.longitude) {
    exif["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = *sample.latitude < 0 ? "S" : "N";
    Exiv2::URationalValue latitude;
    latitude.read(gpsTriple(*sample.latitude));
    exif["Exif.GPSInfo.GPSLatitude"] = latitude;
    exif["Exif.GPSInfo.GPSLongitudeRef"] = *sample.longitude < 0 ? "W" : "E";
    Exiv2::URationalValue longitude;
    longitude.read(gpsTriple(*sample.longitude));
    exif["Exif.GPSInfo.GPSLongitude"] = longitude;
  }
  if (sample.exifRating > 0) exif["Exif.Image.Rating"] = static_cast<uint16_t>(sample.exifRating);
  if (sample.fujifilmRating > 0) {
    exif["Exif.Image.Make"] = "FUJIFILM";
    exif["Exif.Fujifilm.Rating"] = static_cast<uint32_t>(sample.fujifilmRating);
  }
  for (const auto& [key, text] : sample.asciiExifTags) {
    Exiv2::AsciiValue value;
    value.read(text);
    exif[key] = value;
  }
  return exif;
}

// HEIF files are not writable by exiv2 0.27: the EXIF block rides along
// with the pixels through libvips instead.
void attachExifBlob(VipsImage* image, const SampleImage& sample) {
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exifFor(sample));
  // The block is stored with the six-byte Exif marker ahead of exiv2's little-endian encoding.
  std::string data = std::string("Exif\0\0", 6) + std::string(blob.begin(), blob.end());
  vips_image_set_blob_copy(image, "exif-data", data.data(), data.size());
  // A requested orientation replaces the 1 set while drawing; with none, 1 stays.
  if (sample.orientation > 0) vips_image_set_int(image, "orientation", sample.orientation);
}

// A small one-colour JPEG for an EXIF thumbnail; empty when it cannot be made.
std::string thumbnailJpeg(int width, int height) {
  SampleImage thumbnail;
  thumbnail.width = width;
  thumbnail.height = height;
  thumbnail.flatColour = std::array{200, 40, 40};
  Ref picture;
  if (!drawFlat(thumbnail, picture)) return "";
  void* buffer = nullptr;
  size_t length = 0;
  // Metadata is stripped so the thumbnail holds only pixels.
  if (vips_jpegsave_buffer(picture.image, &buffer, &length, "Q", 80, "strip", TRUE, nullptr) != 0) return "";
  std::string bytes(static_cast<const char*>(buffer), length);
  // The bytes are copied before the buffer libvips allocated is freed.
  g_free(buffer);
  return bytes;
}

Result<void> tagWithExiv2(const std::string& path, const SampleImage& sample) {
  // Any exiv2 exception, from opening to writing, becomes an Error naming the file.
  try {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif = exifFor(sample);
    if (sample.exifThumbnail) {
      const std::string jpeg = thumbnailJpeg((*sample.exifThumbnail)[0], (*sample.exifThumbnail)[1]);
      // A thumbnail that could not be drawn or encoded is a libvips failure, so the libvips error
      // text is reported.
      if (jpeg.empty()) return vipsError(path);
      Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                              static_cast<long>(jpeg.size()));
    }
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    if (sample.xmpRating > 0) xmp["Xmp.xmp.Rating"] = std::to_string(sample.xmpRating);
    for (const auto& [key, text] : sample.xmpTags) xmp[key] = text;
    // XMP and IPTC are set only when there is something in them, leaving those blocks out
    // otherwise.
    if (!xmp.empty()) image->setXmpData(xmp);
    Exiv2::IptcData iptc;
    for (const auto& [key, text] : sample.iptcTags) iptc[key] = text;
    if (!iptc.empty()) image->setIptcData(iptc);
    image->writeMetadata();
  } catch (const std::exception& e) {
    return errorf("tag {}: {}", path, e.what());
  }
  return {};
}

}  // namespace

bool canWriteHeic() {
  if (!vipsLibrary()) return false;
  // Zero means no operation of that name is registered, so this libvips has no HEIF saver.
  return vips_type_find("VipsOperation", "heifsave") != 0;
}

Result<void> writeSampleImage(const std::string& path, const SampleImage& sample) {
  if (auto loaded = vipsLibrary(); !loaded) return loaded.error();
  Ref picture;
  if (!drawPicture(sample, picture)) return vipsError(path);
  std::string type = typeIdentifierForName(path);
  int rc = 0;
  // HEIF-family files are saved by libvips alone and return here, so colour profiles, XMP, IPTC
  // and exiv2 tagging never apply to them.
  if (type == "public.heic" || type == "public.heif" || type == "public.avif") {
    attachExifBlob(picture.image, sample);
    auto compression = type == "public.avif" ? VIPS_FOREIGN_HEIF_COMPRESSION_AV1 : VIPS_FOREIGN_HEIF_COMPRESSION_HEVC;
    rc = vips_heifsave(picture.image, path.c_str(), "Q", 80, "compression", compression, nullptr);
    return rc == 0 ? Result<void>() : vipsError(path);
  }
  // Converting before saving means the pixels written are already in the target profile.
  if (!sample.colourProfile.empty() && !convertToProfile(sample.colourProfile, picture)) return vipsError(path);
  if (type == "public.jpeg") {
    // Stripping would drop the profile along with the rest.
    rc = vips_jpegsave(picture.image, path.c_str(), "Q", 90, "strip", sample.colourProfile.empty(), nullptr);
  } else if (type == "public.png") {
    rc = vips_pngsave(picture.image, path.c_str(), "strip", TRUE, nullptr);
  } else if (type == "public.tiff") {
    rc = vips_tiffsave(picture.image, path.c_str(), "strip", TRUE, nullptr);
  } else {
    return errorf("write {}: no sample format for this extension", path);
  }
  if (rc != 0) return vipsError(path);
  // exiv2 reopens the saved file and adds the metadata afterwards.
  return tagWithExiv2(path, sample);
}

}  // namespace keepframe::platform::folder
