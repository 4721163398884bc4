#pragma once

#include <string>

#include "base/error.h"
#include "manifest/types.h"

namespace keepframe::manifest::sqlite {

// The rows of the database at `path`, read through a read-only connection:
// no schema step runs, the journal mode stays, and the database file keeps
// every byte. Entries a crashed writer left in the write-ahead log are
// included. A database whose table predates the current columns, or has
// none, reads as empty; so does a missing file.
Result<EntryMap> ReadEntriesReadOnly(const std::string& path);

}  // namespace keepframe::manifest::sqlite
