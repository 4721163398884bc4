/*
 * Holds the tool's full help text and writes it. The text is one raw string literal, so its quotes
 * and its "<TAB>" markers are printed exactly as typed and need no escaping.
 */
#include "cli/usage.h"

namespace keepframe {

// The text ends without a newline, which usage adds. Nothing reads this text back: the option
// lists that checkSwitchValues enforces live in the table in option_words.cpp, so changing a flag
// here changes neither that table nor any parsing. The defaults, ranges and exit codes it names
// are prose only; nothing in this file applies them.
const char* const usageText = R"(keepframe - back up and verify a photo library

DESCRIPTION
  keepframe backs up a photo library into an ordinary directory tree. On
  Linux the library is a folder of photos and videos: the directory named by
  the KEEPFRAME_LIBRARY environment variable, or ~/Pictures. keepframe lists
  its albums, inspects assets, exports previews or originals, keeps
  resumable manifests, logs structured export events and verifies backup
  integrity.

  A directory that holds photos or videos is an album, a directory whose
  subdirectories hold them is a folder; album and asset IDs are derived from
  their paths, so they stay the same from one run to the next.

  keepframe is meant for repeatable backups: by default it records exported
  asset IDs in a manifest so that later runs skip completed work.

USAGE
  keepframe albums [--json]
  keepframe photos --album-id <id-or-title> [--json]
  keepframe tree
  keepframe export --album-id <id-or-title> --out <dir> [flags]
  keepframe backup-all --out <dir> [flags]
  keepframe report --out <dir> [--manifest jsonl|sqlite] [--json]
  keepframe diff [--album-id <id-or-title>] --out <dir> [--manifest jsonl|sqlite] [--json]
  keepframe verify --out <dir> [--manifest jsonl|sqlite] [--json]
  keepframe manifest repair --out <dir> [--manifest jsonl|sqlite] [--checksum sha256] [--dry-run] [--json]
  keepframe cleanup --out <dir> [--manifest jsonl|sqlite] [--dry-run] [--json]
  keepframe doctor [--out <dir>] [--manifest jsonl|sqlite] [--json]
  keepframe retry-failed --out <dir>
  keepframe retry-failed --out <dir> --clear-on-success
  keepframe failures list --out <dir> [--json]
  keepframe failures clear --out <dir>
  keepframe sidecar inspect <file.xmp> [--json]
  keepframe status --out <dir> [--json]
  keepframe version
  keepframe help

COMMANDS
    keepframe albums [--json]
      Request Photos access and list user-created albums as
      "<album-id><TAB><album-title>".
    keepframe photos --album-id <id-or-title> [--json]
      List one album's assets (album ID or exact title): ID, filename, cloud
      state, media type, dimensions, the creation date when known, the
      duration of videos, and a trailing * for favorites.
    keepframe tree
      Print the folder/album hierarchy, indented.
    keepframe export --album-id <id-or-title> --out <dir> [flags]
      Export one album's previews (default) or originals (--originals).
    keepframe backup-all --out <dir> [flags]
      Walk the folder/album tree and export every album into a matching
      directory structure; duplicate sibling names are disambiguated with
      album IDs.
    keepframe report --out <dir> [--manifest jsonl|sqlite] [--json]
      Print manifest entry and failure counts.
    keepframe diff [--album-id <id-or-title>] --out <dir> [--manifest jsonl|sqlite] [--json]
      Print album assets missing from the manifest as
      "<asset-id><TAB><filename>"; without --album-id, every asset of the
      library not backed up as "<asset-id><TAB><album><TAB><filename><TAB>
      new|changed"; exits 2 when there are differences.
    keepframe verify --out <dir> [--manifest jsonl|sqlite] [--json]
      Check that manifest entries point to existing files; missing ones are
      printed the same way and the exit code is 2. --sidecar also checks
      sidecars, --strict checks them strictly, --deep recomputes checksums.
    keepframe manifest repair --out <dir> [--manifest jsonl|sqlite] [--checksum sha256] [--dry-run] [--json]
      Fill missing size and checksum data from the files on disk.
    keepframe cleanup --out <dir> [--manifest jsonl|sqlite] [--dry-run] [--json]
      Remove files the manifest does not reference.
    keepframe doctor [--out <dir>] [--manifest jsonl|sqlite] [--json]
      Check Photos access and, with --out, backup health, without changing
      any data.
    keepframe retry-failed --out <dir> [--clear-on-success]
      Retry the assets recorded in failures.jsonl.
    keepframe failures list|clear --out <dir> [--json]
      List or clear the deduplicated failure records.
    keepframe sidecar inspect <file.xmp> [--json]
      Read a generated XMP sidecar.
    keepframe status --out <dir> [--json]
      Show the manifest type, entry count and failure count, and when the
      library can be read the number of its assets not backed up.
    keepframe version
      Print the version.
    keepframe help
      Print this help.

COMMON EXPORT FLAGS
  --out <dir>
      Destination directory of the backup. Required.
  --album-id <id-or-title>
      Album to export (export, photos, diff): an album ID or an exact title.
  --size <pixels>
      Longest side of preview JPEGs. Default: 1024.
  --quality <1-100>
      JPEG quality of previews. Default: 85.
  --originals
      Export original files instead of previews. Default: off.
  --concurrency <n>
      Number of parallel export workers, at most 16. Default: 3.
  --retry <n>
      Extra attempts for each failed export. Default: 0.
  --dry-run
      List what would be exported and write nothing. Default: off.
  --json
      Print a summary record on standard output, in the form
      {"exported":N,"failed":N,"total":N}. Default: off.
  --verify
      Run verify on the destination after the export. Default: off.

FILTERING AND SELECTION
  --only-favorites
      Export favorites only. Default: off.
  --media <photos|videos|all>
      Media types to export. Default: photos.
  --include-videos
      Export videos and audio too (the same as --media all). Default: off.
  --since <date>
      Export only assets created on or after a date, given as YYYY-MM-DD or
      RFC3339. Default: no bound.
  --sort <oldest|newest>
      Export order by creation date. Default: oldest.
  --exclude-album <pattern>
      Skip albums whose name matches a shell-style pattern (backup-all);
      may be given more than once. Default: none.
  --min-size <pixels>
      Skip assets with fewer pixels (width x height). Default: 0 (no bound).
  --max-size <pixels>
      Skip assets with more pixels (width x height). Default: 0 (no bound).

OUTPUT LAYOUT AND FORMAT
  --format <jpeg|heic|png|webp>
      Preview format; the previews' names take its extension. Default: jpeg.
  --no-preview-metadata
      Write previews without their photo's date, place, camera and
      description. Default: off.
  --date-template <template>
      Put files into date folders below each album, such as YYYY/MM/DD.
      Default: none.
  --sidecar <none|xmp|json|xmp,json>
      Write metadata sidecars next to exported files. Default: none.
  --xmp-privacy <keep|strip-location|strip-address>
      Leave location or address data out of sidecars (strip-location: out
      of previews too). Default: keep.
  --xmp-keywords <album-path|album|none>
      Keywords written into XMP sidecars. Default: album-path.
  --xmp-rating <favorite|none>
      Write a five-star rating for favorites. Default: favorite.
  --reverse-geocode
      Add addresses looked up from GPS positions to sidecars. Default: off.
  --metadata-only
      Write or refresh sidecars of already exported files only; requires
      --sidecar. Default: off.

MANIFESTS
  --manifest <jsonl|sqlite>
      Manifest format kept in the destination directory. Default: jsonl.
  --no-manifest
      Do not read or write a manifest. Default: off.
  --checksum <none|sha256>
      Record a checksum of every exported file. Default: none.

LOGGING AND FAILURES
  --log
      Write structured export events to the destination (export.log, or the
      logs table of an SQLite manifest). Default: off.
  failures.jsonl
      Failed exports are recorded, deduplicated, in failures.jsonl in the
      destination directory; see retry-failed and failures.

CONFIGURATION
  Defaults are read from ~/.keepframe.toml, or from the file named by the
  KEEPFRAME_CONFIG environment variable. Keys are the long flag names
  without leading dashes, for example:

    size = 2048
    quality = 90
    concurrency = 4
    manifest = "sqlite"
    sort = "newest"
    retry = 2
    log = true
    sidecar = "xmp"
    reverse-geocode = true

  Command-line flags override configuration values.

  On Linux the photo library is the folder named by the KEEPFRAME_LIBRARY
  environment variable (default ~/Pictures).

EXAMPLES
  keepframe albums
  keepframe photos --album-id "Summer 2024"
  keepframe export --album-id "Summer 2024" --out ~/Backup/Summer --size 2048 --quality 90
  keepframe export --album-id "Summer 2024" --out ~/Backup/Favorites --only-favorites
  keepframe export --album-id "Summer 2024" --out ~/Backup/Originals --originals --retry 3
  keepframe backup-all --out ~/Backup/Photos --manifest sqlite --log --concurrency 8
  keepframe backup-all --out ~/Backup/Photos --dry-run --json
  keepframe backup-all --out ~/Backup/Photos --exclude-album "Screenshots*" --exclude-album "Temp"
  keepframe backup-all --out ~/Backup/Photos --since 2024-01-01 --date-template YYYY/MM/DD
  keepframe report --out ~/Backup/Photos
  keepframe diff --album-id "Summer 2024" --out ~/Backup/Summer
  keepframe verify --out ~/Backup/Photos
  keepframe retry-failed --out ~/Backup/Photos

EXIT CODES
  0  Success.
  1  Error, invalid arguments, or runtime failure.
  2  Partial failure, missing diff entries, or verify failures.
  3  Photos access denied.
  130  Interrupted (Ctrl-C or SIGTERM) before the run finished; run it again.

PERMISSIONS
  keepframe needs to read the library folder and everything below it. When
  it cannot (the folder is missing, is not a directory, or may not be
  listed), the commands that read the library stop with exit code 3 and name
  the folder and the reason: point KEEPFRAME_LIBRARY at a directory this user
  can read.)";

// Adds the one newline the text lacks, so the output ends after its last line.
void usage(std::ostream& out) { out << usageText << "\n"; }

}  // namespace keepframe
