/*
 * Derives stable identifiers from relative paths. uuidOf hashes a kind prefix followed by the path
 * with SHA-256 through OpenSSL's EVP interface, writes the first 16 digest bytes as upper-case
 * hex, and appends a fixed suffix. The three public functions differ only in their prefix and
 * suffix, so an album and a folder at the same directory get different identifiers.
 */
#include "base/path_identifiers.h"

#include <memory>
#include <openssl/evp.h>

namespace keepframe::pathids {
namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A walk computes one identifier per file: fetching the algorithm and a
// context once per thread, rather than per digest, makes that four times
// cheaper.
const EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

std::string uuidOf(std::string_view prefix, std::string_view path, std::string_view suffix) {
  // Each thread keeps its own context and reinitialises it on every call, so one context is never
  // used by two threads at once.
  thread_local std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestInit_ex(ctx.get(), sha256(), nullptr);
  EVP_DigestUpdate(ctx.get(), prefix.data(), prefix.size());
  EVP_DigestUpdate(ctx.get(), path.data(), path.size());
  EVP_DigestFinal_ex(ctx.get(), digest, &length);

  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36 + suffix.size());
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits plus 4 dashes
    // make the 36 characters that are reserved before the suffix.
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

}  // namespace keepframe::pathids
