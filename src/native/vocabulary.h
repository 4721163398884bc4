#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/photo_library.h"

// The fixed names the bridge gives the platform's enumerations and bit sets,
// and its date text.
namespace keepframe::native {

std::string media_type_string(int64_t mediaType);
std::vector<std::string> media_subtype_strings(uint64_t subtypes);
std::string source_type_string(uint64_t sourceType);
std::string playback_style_string(int64_t style);
std::vector<std::string> burst_selection_type_strings(uint64_t types);
std::string resource_type_string(int64_t type);

// RFC 3339 in the process's local time zone, whole seconds, "+02:00" or "Z";
// nothing for no date.
std::optional<std::string> iso8601_string(const std::optional<platform::Date>& date);

}  // namespace keepframe::native
