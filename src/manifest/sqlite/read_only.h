#pragma once

#include <string>

#include "base/error.h"
#include "manifest/types.h"

namespace keepframe::manifest::sqlite {

// The rows of the database at `path`, read through a read-only connection:
// no schema step runs, the journal mode stays, and the database file keeps
// every byte. Entries a crashed writer left in the write-ahead log are
// included. A table from before the path and checksum columns is read with
// those empty; a database without the table, or a missing file, reads as
// empty. With `checkIntegrity` the database must pass SQLite's quick check
// first.
Result<Reading> ReadEntriesReadOnly(const std::string& path, bool checkIntegrity);

}  // namespace keepframe::manifest::sqlite
