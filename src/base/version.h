#pragma once

namespace keepframe {

// The program's version text.
inline constexpr const char* version = "0.10.0";

}  // namespace keepframe
