/*
 * Builds preview file names (index prefix, underscore, sanitised identifier, extension) and reads
 * them back. previewIdentifierPart undoes previewFileName by skipping the prefix that
 * indexPrefixLength finds and cutting at the last dot. isPreviewNameOf compares that part with the
 * sanitised identifier, so the index and extension do not matter.
 */
#include "base/preview_names.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/file_names.h"

namespace keepframe {

std::string sanitizedAssetIdentifier(std::string_view identifier) {
  std::string out(identifier);
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '_';
  }
  return out;
}

// A negative index is printed as its 64-bit two's-complement value, so -1 prints as
// 18446744073709551615, not with a minus sign.
std::string indexPrefix(int index) {
  // The index is printed as the unsigned number the C format would show.
  return fmt::format("{:04}", static_cast<uint64_t>(static_cast<int64_t>(index)));
}

size_t indexPrefixLength(std::string_view name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits >= 4 && digits < name.size() && name[digits] == '_' ? digits + 1 : 0;
}

std::string previewFileName(int index, std::string_view assetID, std::string_view extension) {
  return fitFileName(indexPrefix(index) + "_" + sanitizedAssetIdentifier(assetID) + std::string(extension));
}

std::string_view previewIdentifierPart(std::string_view name) {
  const size_t prefix = indexPrefixLength(name);
  const size_t dot = name.rfind('.');
  // An empty result means no match, so a name with the dot right after the prefix ("0003_.jpg") or
  // one that ends in a dot never matches any asset.
  if (prefix == 0 || dot == std::string_view::npos || dot <= prefix || dot + 1 == name.size()) return {};
  return name.substr(prefix, dot - prefix);
}

bool isPreviewNameOf(std::string_view name, std::string_view assetID) {
  const std::string_view part = previewIdentifierPart(name);
  return !part.empty() && part == sanitizedAssetIdentifier(assetID);
}

}  // namespace keepframe
