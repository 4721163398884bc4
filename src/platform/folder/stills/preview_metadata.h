#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/folder/metadata/file_metadata.h"
#include "platform/folder/walk/media_types.h"
#include "platform/photo_library.h"

// What a preview carries of its photo, so that another program sees it
// dated, placed and described like the photo, not as a bare picture.
namespace keepframe::platform::folder {

struct PreviewMetadata {
  // The capture date as the listing reads it ("YYYY-MM-DD HH:MM:SS", local
  // time) with its offset and the sub-seconds the photo gives.
  std::string creationLocal;
  std::optional<int> creationOffsetMinutes;
  std::string subSeconds;
  std::optional<Location> location;
  std::string make;
  std::string model;
  std::string title;
  std::string caption;
  std::vector<std::string> keywords;
  std::optional<int> rating;  // 0..5 stars; -1 rejected
};

// A rendered image with what its encoding is to carry.
class TaggedImage final : public Image {
 public:
  TaggedImage(std::shared_ptr<const Image> pixels, PreviewMetadata metadata)
      : pixels_(std::move(pixels)), metadata_(std::move(metadata)) {}
  const Image& pixels() const { return *pixels_; }
  const PreviewMetadata& metadata() const { return metadata_; }

 private:
  std::shared_ptr<const Image> pixels_;
  PreviewMetadata metadata_;
};

// The source's metadata for its preview: the date and position the listing
// read (`listed`), position only `withLocation`, and for stills the camera,
// title, caption, keywords and rating read from the file at `path`.
PreviewMetadata previewMetadataFor(const std::string& path, MediaKind kind, const FileMetadata& listed,
                                   bool withLocation);

// Whether encoded previews of `format` can carry metadata: JPEG, PNG and
// WebP; exiv2 cannot write into HEIF files.
bool formatCarriesMetadata(const std::string& format);

// `encoded`, a preview in `format`, with `metadata` written into it: EXIF
// date, offset, sub-seconds, position, camera, orientation 1 (the pixels are
// upright) and the sRGB colour space tag; XMP title, caption, keywords and
// rating. Unchanged for a format that cannot carry them.
Result<std::string> embedPreviewMetadata(const std::string& encoded, const std::string& format,
                                         const PreviewMetadata& metadata);

}  // namespace keepframe::platform::folder
