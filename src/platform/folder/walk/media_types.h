#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a file in the folder library is, judged by its extension alone.
namespace keepframe::platform::folder {

enum class MediaKind {
  None,        // not part of the library
  Image,       // a still image a renderer can read
  Raw,         // a camera RAW still
  Video,
  Audio,
  Adjustment,  // an edit's property list (.aae); joins the asset of its stem
  Sidecar,     // another program's .xmp beside a photo; joins the asset of its stem
};

// The kind of a file name, case-insensitive on the extension.
MediaKind mediaKindForName(std::string_view name);

// Whether the kind is a media file that makes (or joins) an asset.
bool isMedia(MediaKind kind);

// Whether a still of this name takes a RAW of the same stem as its
// alternate (JPEG, HEIC, HEIF).
bool takesRawCompanion(std::string_view name);

// The uniform type identifier of a file name's extension; empty when the
// extension is unknown.
std::string typeIdentifierForName(std::string_view name);

// The preferred extension (no dot) of a uniform type identifier.
std::optional<std::string> preferredExtensionForType(std::string_view typeIdentifier);

// The reason given for a file that no decoder here reads, by its extension:
// "unsupported format (.x3f)".
std::string unsupportedFormatReason(const std::string& path);

// The name without its last extension: "IMG_1.JPG" -> "IMG_1".
std::string_view stemOf(std::string_view name);

}  // namespace keepframe::platform::folder
