/*
 * Turns a case number and its text into a name gtest accepts.
 */
#include "support/case_name.h"

namespace keepframe::testing {

std::string caseName(size_t index, std::string_view text) {
  std::string name = std::to_string(index);
  for (const char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  // The index digits mean name is never empty, so back() is safe.
  if (name.back() == '_') name.pop_back();
  return name;
}

}  // namespace keepframe::testing
