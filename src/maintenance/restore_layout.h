#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/types.h"

// Where a backed-up file goes back to in a library. A backup mirrors the
// library's albums, but not exactly: the root album's files sit in a
// directory named after the library, an album of a folder's own photos in
// a directory below the folder's, a name that clashed carries the album's
// identifier, and --date-template adds date folders. The folder library's
// identifiers derive from paths, so the path an asset came from is the one
// of those readings whose identifier is the asset's: found that way, a
// restored library gives every asset its identifier back.
namespace keepframe {

struct LibraryPlace {
  std::string dir;       // below the library root; "" for the root
  bool proven = false;   // the asset's identifier names this path
};

// The library directory of the entry's files: the one whose path gives the
// entry's identifier, else the directory another entry of the same backup
// directory was proven to come from (`learned`), else the backup's own
// directory (a mirror of the backup).
LibraryPlace libraryPlace(const manifest::Entry& e, const std::map<std::string, std::string>& learned);

}  // namespace keepframe
