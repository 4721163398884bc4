#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "base/options.h"

namespace keepframe {

// The validated options shared by `export` and `backup-all`.
struct exportOptions {
  bool dryRun = false;
  int64_t retry = 0;
  bool onlyFavorites = false;
  std::string media = "photos";  // "photos", "videos" or "all"
  bool jsonOut = false;
  bool verify = false;
  std::string format = "jpeg";  // the previews' encoding: jpeg, heic, png or webp
  std::string sidecar = "none";
  std::string checksum = "none";
  std::string xmpPrivacy = "keep";
  std::string xmpKeywords = "album-path";
  std::string xmpRating = "favorite";
  bool metadataOnly = false;
  bool reverseGeocode = false;
  int64_t minSize = 0;
  int64_t maxSize = 0;
  std::string dateTemplate;
};

// Reads and validates the shared export options. On failure exactly one
// "error: ..." line has been written to `err` and nothing is returned.
std::optional<exportOptions> parseExportOptions(const Args& args, std::ostream& err);

}  // namespace keepframe
