/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and renders them as lower-case hex.
 * sha256Hex hashes an in-memory text in one call; fileSHA256 opens the file through the given
 * FileSystem and feeds it to the digest piece by piece, retrying reads interrupted by a signal.
 * Both end in hexOf.
 */
#include "base/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "base/fs.h"

namespace keepframe {
namespace {

// 1 << 20 is 1,048,576 bytes: the one buffer every file is read through, whatever its size.
constexpr size_t kPieceSize = 1 << 20;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string hexOf(const unsigned char* digest, unsigned int length) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte becomes two digits, high nibble first, so 0x3c gives "3c".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xf]);
  }
  return hex;
}

}  // namespace

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return hexOf(digest, length);
}

Result<std::string> fileSHA256(FileSystem& fs, const std::string& path) {
  auto file = fs.open(path, O_RDONLY, 0);
  if (!file) return file.error();

  // The deleter frees the context on every return, the read-error path included.
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return errorf("sha256 {}: cannot initialise digest", path);
  }
  std::vector<unsigned char> piece(kPieceSize);
  while (true) {
    ssize_t n = ::read(file->fd(), piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path, errno);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), piece.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return hexOf(digest, length);
}

}  // namespace keepframe
