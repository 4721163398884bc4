#pragma once

#include <string_view>

#include "base/json_writer.h"

// Turning a finished document into the C string handed to the core.
namespace keepframe::native {

// A malloc'd, NUL-terminated copy of the writer's text, for the caller to
// release with photos_free_string; NULL when memory runs out.
char* json_from_object(const JsonWriter& document);

// The error document: {"error": message}.
JsonWriter make_error_dict(std::string_view message);

// Runs the body of an entry point. No C++ exception may cross the C
// boundary; one (memory running out, a failure inside the platform library)
// means that no document could be produced.
template <typename Body>
char* documentOrNull(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace keepframe::native
