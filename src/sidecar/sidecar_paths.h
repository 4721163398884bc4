#pragma once

#include <string>
#include <string_view>

namespace keepframe {

// Whether the --sidecar value (a comma-separated list) names `kind`
// ("xmp" or "json").
bool sidecarEnabled(std::string_view option, std::string_view kind);

// The sidecar beside an exported file: the file's extension replaced by
// ".xmp" (IMG_1.JPG -> IMG_1.xmp, clip -> clip.xmp, a.b/c -> a.b/c.xmp).
// A name past the file system's limit is shortened (fitFileName).
std::string sidecarPath(std::string_view path);
// The same with ".json".
std::string jsonSidecarPath(std::string_view path);

enum class SidecarKind { xmp, json };

// The two names the sidecar of the file at `path` can have: the plain one
// above, and the file's whole name followed by the sidecar's extension
// (IMG_1.png -> IMG_1.png.xmp), which a file gets whose plain sidecar name
// another asset's sidecar holds (IMG_1.jpg and IMG_1.png in one album).
struct SidecarNames {
  std::string plain;
  std::string wholeName;
};
SidecarNames sidecarNames(std::string_view path, SidecarKind kind);

// Whether a sidecar's text describes the asset: the XMP sidecar's
// keepframe:assetID attribute (escaped as the writer escapes it), or the
// JSON sidecar's "AssetID".
bool sidecarDescribes(std::string_view text, std::string_view assetID, SidecarKind kind);

// Where the sidecar of asset `assetID`'s file at `path` is: the plain name
// when the sidecar there describes the asset; else the whole-name one when
// it exists; else the plain name (nothing there, or another asset's).
std::string findSidecar(std::string_view path, std::string_view assetID, SidecarKind kind);
// Where to write it: where findSidecar finds it, except that a plain name
// holding anything that does not describe the asset is left alone for the
// whole-name one. So the first of two same-stem files to be exported keeps
// the plain name, and every reader finds each asset's own sidecar.
std::string sidecarTarget(std::string_view path, std::string_view assetID, SidecarKind kind);

}  // namespace keepframe
