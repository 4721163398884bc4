#pragma once

#include <string>
#include <string_view>

// Local identifiers of the folder library. They depend only on where a
// thing lies below the library root, so they stay the same across runs and
// differ for every path: the first 16 bytes of SHA-256 over a kind prefix and
// the relative path, written as an upper-case UUID, then the suffix that
// marks collections and assets.
namespace keepframe::platform::folder {

// relativeDir: "" for the library root, else "a/b" with no leading "./".
std::string albumIdentifier(std::string_view relativeDir);
std::string folderIdentifier(std::string_view relativeDir);
// relativePath: the asset's main file, "a/b/IMG_1.JPG".
std::string assetIdentifier(std::string_view relativePath);

}  // namespace keepframe::platform::folder
