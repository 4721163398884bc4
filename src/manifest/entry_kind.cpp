#include "manifest/entry_kind.h"

#include <algorithm>
#include <string_view>

namespace keepframe::manifest {

bool isPreviewEntry(const Entry& e) { return isPreviewName(e.Filename, e.ID); }

bool isPreviewName(std::string_view name, std::string_view assetID) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits < 4 || digits >= name.size() || name[digits] != '_') return false;
  std::string id(assetID);
  std::replace_if(id.begin(), id.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  name.remove_prefix(digits + 1);
  return name.starts_with(id) && name.size() > id.size() && name[id.size()] == '.';
}

}  // namespace keepframe::manifest
