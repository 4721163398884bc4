/*
 * Decides where an exported file's sidecars live. Each file has two candidate names: the plain
 * one, with the extension replaced, and the whole-name one, with the extension appended.
 * findSidecar and sidecarTarget choose between them by first keeping clear of the asset's own
 * files, then preferring a plain-named sidecar whose content names this asset, then an existing
 * whole-name one. Content is read through the real file system, not the injected one.
 */
#include "sidecar/sidecar_paths.h"

#include "base/file_names.h"
#include "base/fs.h"
#include "base/json_reader.h"
#include "base/paths.h"
#include "base/text.h"
#include "sidecar/inspect.h"
#include "sidecar/xmp.h"

namespace keepframe {

namespace {

std::string_view extensionOf(SidecarKind kind) { return kind == SidecarKind::xmp ? ".xmp" : ".json"; }

// `path` with its last element replaced by `name` fitted to the limit.
std::string withName(std::string_view path, std::string_view name) {
  size_t slash = path.rfind('/');
  std::string out(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
  out += fitFileName(name);
  return out;
}

std::string_view lastElement(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string withExtension(std::string_view path, std::string_view extension) {
  std::string_view name = lastElement(path);
  size_t dot = name.rfind('.');
  // Only the last element's final dot counts: IMG_1.tar.gz keeps IMG_1.tar, and a.b/c keeps c
  // whole, giving a.b/c.xmp.
  std::string stem(dot == std::string_view::npos ? name : name.substr(0, dot));
  return withName(path, stem + std::string(extension));
}

bool describes(const std::string& path, std::string_view assetID, SidecarKind kind) {
  // Finding a sidecar only reads: the plain calls serve it.
  RealFileSystem plain;
  // A missing, non-regular or oversized file, or one that fails to read, counts as not describing
  // the asset.
  auto text = readSidecarFile(plain, path);
  return text && sidecarDescribes(*text, assetID, kind);
}

bool exists(const std::string& path) { return fs::statFile(path).ok(); }

// The name the asset's sidecar already has, if it has one: the plain name
// when the sidecar there describes the asset, else the whole-name one when
// it exists.
const std::string* existingSidecar(const SidecarNames& names, std::string_view assetID, SidecarKind kind) {
  if (describes(names.plain, assetID, kind)) return &names.plain;
  // The whole-name file is accepted on existence alone, without reading which asset it describes.
  if (exists(names.wholeName)) return &names.wholeName;
  return nullptr;
}

}  // namespace

bool sidecarEnabled(std::string_view option, std::string_view kind) {
  while (true) {
    size_t comma = option.find(',');
    // Each item is trimmed before comparing, so "xmp, json" enables json.
    if (trimWhiteSpace(option.substr(0, comma)) == kind) return true;
    if (comma == std::string_view::npos) return false;
    option.remove_prefix(comma + 1);
  }
}

bool sidecarDescribes(std::string_view text, std::string_view assetID, SidecarKind kind) {
  if (kind == SidecarKind::xmp) {
    // This is a substring search, not a parse. The needle is escaped with the writer's own
    // function, so changing appendXMLEscaped changes which existing sidecars are recognised.
    std::string needle = "keepframe:assetID=\"";
    appendXMLEscaped(needle, assetID);
    needle.push_back('"');
    return text.find(needle) != std::string_view::npos;
  }
  JsonParser parser;
  auto root = parser.parse(text);
  // Text that does not parse, or has no string AssetID, never describes the asset.
  if (!root) return false;
  auto id = root->find("AssetID");
  if (!id) return false;
  auto value = id->getString();
  return value && *value == assetID;
}

std::string sidecarPath(std::string_view path) { return withExtension(path, ".xmp"); }
std::string jsonSidecarPath(std::string_view path) { return withExtension(path, ".json"); }

SidecarNames sidecarNames(std::string_view path, SidecarKind kind) {
  return {withExtension(path, extensionOf(kind)),
          withName(path, std::string(lastElement(path)) + std::string(extensionOf(kind)))};
}

bool plainNameIsAssetFile(const SidecarNames& names, const AssetFiles& assetFiles) {
  // Both sides are cleaned and case-folded, so neither letter case nor spelling differences that
  // clean removes can hide a clash.
  const std::string plain = foldCase(paths::clean(names.plain));
  for (const std::string& file : assetFiles) {
    if (foldCase(paths::clean(file)) == plain) return true;
  }
  return false;
}

AssetFiles assetFilesOf(const std::string& root, const manifest::Entry& entry) {
  AssetFiles files;
  for (const manifest::ExtraFile& extra : entry.ExtraFiles) files.push_back(paths::join({root, extra.Path}));
  return files;
}

AssetFiles assetFilesOf(const std::string& dir, const ExportResult& result) {
  AssetFiles files;
  for (const ExportedFile& extra : result.ExtraFiles) files.push_back(paths::join({dir, extra.Filename}));
  return files;
}

std::string findSidecar(std::string_view path, std::string_view assetID, SidecarKind kind,
                        const AssetFiles& assetFiles) {
  const SidecarNames names = sidecarNames(path, kind);
  // Checked first, so even a keepframe sidecar already at the plain name is abandoned once that
  // name is an asset file.
  if (plainNameIsAssetFile(names, assetFiles)) return names.wholeName;
  const std::string* existing = existingSidecar(names, assetID, kind);
  return existing ? *existing : names.plain;
}

std::string sidecarTarget(std::string_view path, std::string_view assetID, SidecarKind kind,
                          const AssetFiles& assetFiles) {
  const SidecarNames names = sidecarNames(path, kind);
  if (plainNameIsAssetFile(names, assetFiles)) return names.wholeName;
  if (const std::string* existing = existingSidecar(names, assetID, kind)) return *existing;
  // Example: IMG_1.jpg, exported first, takes IMG_1.xmp. IMG_1.png then finds it holding another
  // ID and no IMG_1.png.xmp, so it gets IMG_1.png.xmp.
  return exists(names.plain) ? names.wholeName : names.plain;
}

}  // namespace keepframe
