#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manifest/types.h"
#include "photos/records.h"
#include "sidecar/sidecar_kind.h"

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

// The files an asset has in the backup besides the one its sidecars
// describe (an original's Live Photo movie, RAW, edit file, another
// program's .xmp), as full paths in the form the described file's path has.
using AssetFiles = std::vector<std::string>;

// The one rule that keeps keepframe's sidecars apart from an asset's own
// files: when the plain sidecar name is one of `assetFiles` (IMG_1.xmp of
// another program, copied with the original IMG_1.JPG), keepframe's sidecar
// takes the whole-name one (IMG_1.JPG.xmp) and the asset's file keeps its
// name. Letter case is ignored: a case-insensitive disk holds IMG_1.XMP and
// IMG_1.xmp as one file.
bool plainNameIsAssetFile(const SidecarNames& names, const AssetFiles& assetFiles);

// The asset files a manifest entry records (its extra files) below `root`.
AssetFiles assetFilesOf(const std::string& root, const manifest::Entry& entry);
// Those an export placed beside its file in `dir`.
AssetFiles assetFilesOf(const std::string& dir, const ExportResult& result);

// Where the sidecar of asset `assetID`'s file at `path` is: the whole-name
// one when the rule above gives it; else the plain name when the sidecar
// there describes the asset; else the whole-name one when it exists; else
// the plain name (nothing there, or another asset's).
std::string findSidecar(std::string_view path, std::string_view assetID, SidecarKind kind,
                        const AssetFiles& assetFiles);
// Where to write it: where findSidecar finds it, except that a plain name
// holding anything that does not describe the asset is left alone for the
// whole-name one. So the first of two same-stem files to be exported keeps
// the plain name, and every reader finds each asset's own sidecar.
std::string sidecarTarget(std::string_view path, std::string_view assetID, SidecarKind kind,
                          const AssetFiles& assetFiles);

}  // namespace keepframe
