#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "native/photos_native.h"
#include "photos/bridge.h"

namespace keepframe {

// Takes ownership of a document returned by an entry point: parses it, then
// releases it (what parsing returns holds copies, never views of the text).
// No document at all is errBridgeNil.
template <typename Parse>
auto parseDocument(char* document, Parse parse) -> decltype(parse(std::string_view())) {
  if (document == nullptr) return Error{errBridgeNil};
  auto parsed = parse(std::string_view(document));
  photos_free_string(document);
  return parsed;
}

}  // namespace keepframe
