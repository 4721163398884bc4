#pragma once

namespace keepframe {

// Exit codes every command returns.
inline constexpr int exitOK = 0;
inline constexpr int exitErr = 1;       // error, invalid arguments, runtime failure
inline constexpr int exitPartial = 2;   // partial failure, diff entries, verify failures
inline constexpr int exitAuth = 3;      // photo library access denied
// A run stopped by SIGINT or SIGTERM before it finished: 128 + SIGINT, as
// the shell reports a command the interrupt ended.
inline constexpr int exitInterrupted = 130;

}  // namespace keepframe
