#pragma once

namespace keepframe {

// Exit codes every command returns.
inline constexpr int exitOK = 0;
inline constexpr int exitErr = 1;       // error, invalid arguments, runtime failure
inline constexpr int exitPartial = 2;   // partial failure, diff entries, verify failures
inline constexpr int exitAuth = 3;      // photo library access denied

}  // namespace keepframe
