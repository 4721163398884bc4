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

}  // namespace keepframe::native
