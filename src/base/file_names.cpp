/*
 * Shortens over-long file names the same way every time by adding a hash suffix, and checks that a
 * name is a single plain directory entry.
 */
#include "base/file_names.h"

#include "base/sha256.h"

namespace keepframe {

namespace {

constexpr size_t kMaxExtensionBytes = 16;
constexpr size_t kHashDigits = 8;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string fitFileName(std::string_view name) {
  if (name.size() <= kMaxNameBytes) return std::string(name);
  std::string_view extension;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 &&
                                    name.size() - dot <= kMaxExtensionBytes) {
    extension = name.substr(dot);
  }
  const std::string suffix = "~" + sha256Hex(name).substr(0, kHashDigits);
  // The room left for the kept prefix is 255 minus the 9-byte "~" and hash minus the extension. A
  // 300-byte name ending in ".jpeg" keeps 241 bytes, fewer if byte 241 falls inside a character.
  size_t cut = kMaxNameBytes - suffix.size() - extension.size();
  while (cut > 0 && isContinuationByte(name[cut])) --cut;
  std::string fitted(name.substr(0, cut));
  fitted += suffix;
  fitted += extension;
  return fitted;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The three-byte view holds the NUL, which a plain string literal would drop.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace keepframe
