/*
 * Copies a finished writer's text into a malloc'd, NUL-terminated C string, and builds the
 * one-field error document that the entry points return.
 */
#include "native/documents.h"

#include <cstdlib>
#include <cstring>

namespace keepframe::native {

char* json_from_object(const JsonWriter& document) {
  const std::string& text = document.str();
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer;
}

JsonWriter make_error_dict(std::string_view message) {
  JsonWriter w;
  w.beginObject().field("error", message).endObject();
  return w;
}

}  // namespace keepframe::native
