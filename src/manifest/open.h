#pragma once

#include <string>

#include "base/options.h"
#include "manifest/registry.h"
#include "manifest/types.h"

// Start-up wiring of the manifest layer: the default registry.
namespace keepframe::manifest {

// The JSON-lines backend first, then SQLite. Defined inline so it is
// initialised before any global that copies it later in the same file.
Registry makeDefaultRegistry();
inline const Registry Default = makeDefaultRegistry();

// The --manifest option (default "jsonl") resolved through Default.
Result<Format> formatOption(const Args& args);

}  // namespace keepframe::manifest
