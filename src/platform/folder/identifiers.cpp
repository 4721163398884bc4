/*
 * Derives stable local identifiers by hashing a kind prefix together with a relative path. Each
 * identifier uses the first 16 bytes of the SHA-256 digest, written as upper-case hex in
 * 8-4-4-4-12 groups. A fixed suffix is then appended after the 36 characters.
 */
#include "platform/folder/identifiers.h"

#include <openssl/sha.h>

namespace keepframe::platform::folder {
namespace {

// The suffix is not hashed, only appended. For example, the same relative path gets different
// digests as an album and as a folder only because the prefixes differ.
std::string uuidOf(std::string_view prefix, std::string_view path, std::string_view suffix) {
  std::string input;
  input.reserve(prefix.size() + path.size());
  input.append(prefix).append(path);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);

  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36 + suffix.size());
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  out.append(suffix);
  return out;
}

}  // namespace

std::string albumIdentifier(std::string_view relativeDir) { return uuidOf("album:", relativeDir, "/L0/040"); }

std::string folderIdentifier(std::string_view relativeDir) { return uuidOf("folder:", relativeDir, "/L0/040"); }

std::string assetIdentifier(std::string_view relativePath) { return uuidOf("asset:", relativePath, "/L0/001"); }

}  // namespace keepframe::platform::folder
