/*
 * Classifies file names by their extension using one constant table, ignoring case, and maps
 * extensions to uniform type identifiers and back. Every name lookup lower-cases the text after
 * the last dot and scans kTypes in order, taking the first match. The reverse lookup scans the
 * same table by identifier, so row order decides each type's preferred extension.
 */
#include "platform/folder/walk/media_types.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace keepframe::platform::folder {
namespace {

// One extension's classification; several rows may share a type identifier, as "jpeg" and "jpg"
// do.
struct TypeRow {
  std::string_view extension;  // lower case, no dot
  MediaKind kind;
  std::string_view typeIdentifier;
};

// The first row of a type identifier holds its preferred extension.
constexpr std::array kTypes{
    TypeRow{"jpeg", MediaKind::Image, "public.jpeg"},
    TypeRow{"jpg", MediaKind::Image, "public.jpeg"},
    TypeRow{"heic", MediaKind::Image, "public.heic"},
    TypeRow{"heif", MediaKind::Image, "public.heif"},
    TypeRow{"png", MediaKind::Image, "public.png"},
    TypeRow{"gif", MediaKind::Image, "com.compuserve.gif"},
    TypeRow{"tiff", MediaKind::Image, "public.tiff"},
    TypeRow{"tif", MediaKind::Image, "public.tiff"},
    TypeRow{"webp", MediaKind::Image, "org.webmproject.webp"},
    TypeRow{"avif", MediaKind::Image, "public.avif"},
    TypeRow{"dng", MediaKind::Raw, "com.adobe.raw-image"},
    TypeRow{"cr2", MediaKind::Raw, "com.canon.cr2-raw-image"},
    TypeRow{"cr3", MediaKind::Raw, "com.canon.cr3-raw-image"},
    TypeRow{"nef", MediaKind::Raw, "com.nikon.raw-image"},
    TypeRow{"arw", MediaKind::Raw, "com.sony.arw-raw-image"},
    TypeRow{"raf", MediaKind::Raw, "com.fuji.raw-image"},
    TypeRow{"orf", MediaKind::Raw, "com.olympus.raw-image"},
    TypeRow{"rw2", MediaKind::Raw, "com.panasonic.rw2-raw-image"},
    TypeRow{"mov", MediaKind::Video, "com.apple.quicktime-movie"},
    TypeRow{"mp4", MediaKind::Video, "public.mpeg-4"},
    TypeRow{"m4v", MediaKind::Video, "com.apple.m4v-video"},
    TypeRow{"3gp", MediaKind::Video, "public.3gpp"},
    TypeRow{"avi", MediaKind::Video, "public.avi"},
    TypeRow{"mkv", MediaKind::Video, "org.matroska.mkv"},
    TypeRow{"m4a", MediaKind::Audio, "com.apple.m4a-audio"},
    TypeRow{"mp3", MediaKind::Audio, "public.mp3"},
    TypeRow{"wav", MediaKind::Audio, "com.microsoft.waveform-audio"},
    TypeRow{"aac", MediaKind::Audio, "public.aac-audio"},
    TypeRow{"aae", MediaKind::Adjustment, "com.apple.photos.adjustment-data"},
    TypeRow{"xmp", MediaKind::Sidecar, "com.adobe.xmp"},
};

// Empty when there is no dot, and also for a trailing dot, so "a." matches no row; "Photo.Tar.JPG"
// gives "jpg". The cast through unsigned char keeps tolower defined for bytes above 127.
std::string lowerExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Linear scan; null when nothing matches, which the callers turn into None, false or an empty
// identifier.
const TypeRow* rowForName(std::string_view name) {
  auto ext = lowerExtension(name);
  for (const auto& row : kTypes) {
    if (row.extension == ext) return &row;
  }
  return nullptr;
}

}  // namespace

MediaKind mediaKindForName(std::string_view name) {
  const auto* row = rowForName(name);
  return row ? row->kind : MediaKind::None;
}

// Adjustment and Sidecar files are recognised but only join another asset, so they count as not
// media, like None.
bool isMedia(MediaKind kind) {
  return kind != MediaKind::None && kind != MediaKind::Adjustment && kind != MediaKind::Sidecar;
}

// Matches by type identifier rather than extension, so "IMG.JPG", "a.jpeg" and "b.heif" qualify
// while "c.png" does not.
bool takesRawCompanion(std::string_view name) {
  const auto* row = rowForName(name);
  return row && (row->typeIdentifier == "public.jpeg" || row->typeIdentifier == "public.heic" ||
                 row->typeIdentifier == "public.heif");
}

std::string typeIdentifierForName(std::string_view name) {
  const auto* row = rowForName(name);
  return row ? std::string(row->typeIdentifier) : std::string();
}

// The first row with the identifier wins: "public.jpeg" gives "jpeg", not "jpg". The comparison is
// exact, so identifiers are case-sensitive.
std::optional<std::string> preferredExtensionForType(std::string_view typeIdentifier) {
  for (const auto& row : kTypes) {
    if (row.typeIdentifier == typeIdentifier) return std::string(row.extension);
  }
  return std::nullopt;
}

// Cuts only at the last dot: "a.b.jpg" gives "a.b", and a name without a dot comes back whole.
std::string_view stemOf(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string unsupportedFormatReason(const std::string& path) {
  // path::extension keeps the dot, so "x/IMG.X3F" becomes ".x3f" after lowering; a name without
  // one takes the "no extension" wording.
  std::string extension = std::filesystem::path(path).extension();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return fmt::format("unsupported format ({})", extension.empty() ? "no extension" : extension);
}

}  // namespace keepframe::platform::folder
