/*
 * Reads a RAW file through exiv2 for the cases LibRaw cannot handle. largestExifPreview picks the
 * biggest embedded JPEG preview and records the file's EXIF orientation. displayedSize swaps that
 * preview's sides for the orientations that turn it. noDecoderReason builds the error text, naming
 * the camera from the Make and Model tags when exiv2 can read them. Both exiv2 entry points first
 * vet the path with openRegularFile and call initExiv2 before opening it. Any exception exiv2
 * throws becomes an absent preview, or a reason that names only the format.
 */
#include "platform/folder/raw/raw_fallback.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

// exiv2 0.27 hands out std::auto_ptr, deprecated in the language since.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include "platform/folder/metadata/metadata_tags.h"
#include "platform/folder/safe_open.h"

namespace keepframe::platform::folder {
namespace {

// Gives the upper-cased extension without its dot, so "photo.cr3" gives "CR3"; a path with no
// extension gives an empty string.
std::string formatName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

// "Canon EOS R6" from make "Canon" and model "Canon EOS R6"; "NIKON D100"
// from "NIKON CORPORATION" and "D100"'s first word of the make.
std::string cameraName(std::string make, const std::string& model) {
  if (model.empty()) return make;
  // With no space in the make, find returns npos and substr keeps the whole make.
  std::string firstWord = make.substr(0, make.find(' '));
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  if (firstWord.empty() || lower(model).starts_with(lower(firstWord))) return model;
  return firstWord + " " + model;
}

}  // namespace

std::optional<ExifPreview> largestExifPreview(const std::string& path) {
  // Checked first so that a pipe, device or symbolic link standing in the file's place fails here
  // rather than reaching exiv2.
  if (!openRegularFile(path)) return std::nullopt;
  initExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    if (!image.get()) return std::nullopt;
    image->readMetadata();
    Exiv2::PreviewManager previews(*image);
    const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
    std::optional<Exiv2::PreviewProperties> best;
    for (const auto& properties : list) {
      if (properties.mimeType_ != "image/jpeg") continue;
      // The area is widened to 64 bits so that two large 32-bit sides cannot overflow; a tie on
      // area goes to the preview with more bytes.
      const uint64_t area = uint64_t{properties.width_} * properties.height_;
      if (!best || area > uint64_t{best->width_} * best->height_ ||
          (area == uint64_t{best->width_} * best->height_ && properties.size_ > best->size_)) {
        best = properties;
      }
    }
    // Only JPEG previews are compared; finding none, or a winner with a zero side, gives no
    // preview.
    if (!best || best->width_ == 0 || best->height_ == 0) return std::nullopt;
    const Exiv2::PreviewImage preview = previews.getPreviewImage(*best);
    ExifPreview out;
    out.jpeg.assign(reinterpret_cast<const char*>(preview.pData()), preview.size());
    out.stored = ImageSize{static_cast<double>(preview.width()), static_cast<double>(preview.height())};
    out.orientation = exifOrientation(image->exifData());
    if (out.jpeg.empty()) return std::nullopt;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ImageSize displayedSize(const ExifPreview& preview) {
  // Orientations 5 to 8 turn the picture on its side.
  if (preview.orientation >= 5) return ImageSize{preview.stored.height, preview.stored.width};
  return preview.stored;
}

std::string noDecoderReason(const std::string& path) {
  std::string camera;
  if (openRegularFile(path)) {
    initExiv2();
    try {
      auto image = Exiv2::ImageFactory::open(path, false);
      if (image.get()) {
        image->readMetadata();
        camera = cameraName(exifAscii(image->exifData(), "Exif.Image.Make").value_or(""),
                            exifAscii(image->exifData(), "Exif.Image.Model").value_or(""));
      }
    } catch (const std::exception&) {
      camera.clear();  // nothing exiv2 reads: the file is named by its format alone
    }
  }
  const std::string format = formatName(path);
  // An unreadable file, or one with neither a Make nor a Model tag, falls to the message that
  // names the format alone.
  if (camera.empty()) return fmt::format("no decoder for this file ({}) and no embedded preview", format);
  return fmt::format("no decoder for this camera ({}, {}) and no embedded preview", camera, format);
}

}  // namespace keepframe::platform::folder
