#pragma once

#include <string>
#include <string_view>

// Identifiers that depend only on where a thing lies below a library root,
// as the folder library gives them: they stay the same across runs and
// differ for every path. The first 16 bytes of SHA-256 over a kind prefix
// and the relative path, written as an upper-case UUID, then the suffix
// that marks collections and assets. Here so that a backup can be restored
// to the paths its identifiers name.
namespace keepframe::pathids {

// relativeDir: "" for the library root, else "a/b" with no leading "./".
std::string albumIdentifier(std::string_view relativeDir);
std::string folderIdentifier(std::string_view relativeDir);
// relativePath: the asset's main file, "a/b/IMG_1.JPG".
std::string assetIdentifier(std::string_view relativePath);

}  // namespace keepframe::pathids
