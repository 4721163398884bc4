#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/types.h"

namespace keepframe::manifest {

// What can still be read of a damaged manifest, whichever backend read it.
struct Salvage {
  EntryMap entries;                  // every entry read whole, under its ID
  int64_t lost = 0;                  // entries that could not be read
  std::vector<std::string> lostIDs;  // the IDs of those whose ID could be read, sorted
};

}  // namespace keepframe::manifest
