#pragma once

#include <string>

#include "base/error.h"
#include "manifest/salvaged_entries.h"
#include "manifest/types.h"

namespace keepframe::manifest::sqlite {

// The rows of the database at `path`, read without changing any file of
// the backup (also on a read-only mount): no schema step runs and nothing
// is created beside it. Entries a crashed writer left in the write-ahead
// log are included and a transaction it left unfinished is not: both are
// settled in a private copy. A table from before the path and checksum columns is read with
// those empty; a database without the table, or a missing file, reads as
// empty. With `checkIntegrity` the database must pass SQLite's quick check
// first.
Result<Reading> ReadEntriesReadOnly(const std::string& path, bool checkIntegrity);

}  // namespace keepframe::manifest::sqlite

namespace keepframe::manifest::sqlite {

// Every row of the database at `path` that can still be read, one rowid at
// a time past damaged pages, read as ReadEntriesReadOnly reads; the lost
// rows are those the ID index (or an undecodable row) still names.
Result<Salvage> salvageDatabaseFile(const std::string& path);

}  // namespace keepframe::manifest::sqlite
