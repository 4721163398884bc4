#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/options.h"
#include "manifest/registry.h"
#include "manifest/types.h"

// Start-up wiring of the manifest layer: the default registry and the
// replaceable entry constructor used when recording exports.
namespace keepframe::manifest {

// The JSON-lines backend first, then SQLite. Defined inline so it is
// initialised before any global that copies it later in the same file.
Registry makeDefaultRegistry();
inline const Registry Default = makeDefaultRegistry();

// The --manifest option (default "jsonl") resolved through Default.
Result<Format> formatOption(const Args& args);

// Builds the entry of a finished export; tests replace it to pin the time.
using NewEntryWithChecksumFn = std::function<Entry(std::string id, std::string filename, std::string path,
                                                   int64_t size, std::string cloud, std::string checksum)>;
extern NewEntryWithChecksumFn NewEntryWithChecksum;

}  // namespace keepframe::manifest
