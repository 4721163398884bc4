#pragma once

#include <string>

#include "base/error.h"
#include "manifest/registry.h"
#include "manifest/types.h"

namespace keepframe::manifest {

// The entries that opening and preparing the manifest of `dir` in `format`
// would yield, read without creating, converting or changing any file: the
// requested backend's file when present, else the first other backend's
// file that opening would convert, else none (an empty map).
Result<EntryMap> PeekEntries(const Registry& reg, const std::string& dir, const Format& format);

}  // namespace keepframe::manifest
