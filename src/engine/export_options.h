#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/options.h"
#include "engine/selection.h"
#include "sidecar/sidecar_writer.h"

namespace keepframe {

// The previews' encoding (--format).
enum class PreviewFormat { jpeg, heic, png, webp };
// The name the bridge and the command line use for it.
std::string_view previewFormatName(PreviewFormat format);
// The format of that name; none for a name that is not one.
std::optional<PreviewFormat> previewFormatNamed(std::string_view name);

// What a placed file's manifest entry carries as its checksum (--checksum).
enum class ChecksumMode { none, sha256 };

// The validated options shared by `export` and `backup-all`.
struct exportOptions {
  bool dryRun = false;
  int64_t retry = 0;
  bool onlyFavorites = false;
  MediaSelection media = MediaSelection::photos;
  bool jsonOut = false;
  bool verify = false;
  PreviewFormat format = PreviewFormat::jpeg;
  bool previewMetadata = true;  // previews carry their photo's metadata; off with --no-preview-metadata
  SidecarOptions sidecars;  // --sidecar, the --xmp-* options and --reverse-geocode
  ChecksumMode checksum = ChecksumMode::none;
  bool metadataOnly = false;
  int64_t minSize = 0;
  int64_t maxSize = 0;
  std::string dateTemplate;
};

// Reads and validates the shared export options; the error holds the first
// problem's message, without its "error: " prefix.
Result<exportOptions> readExportOptions(const Args& args);

// readExportOptions, with the problem written to `err` as one
// "error: ..." line.
std::optional<exportOptions> parseExportOptions(const Args& args, std::ostream& err);

}  // namespace keepframe
