/*
 * Builds the static table describing the program's commands and their options, and looks commands
 * and options up in it. Options shared by several commands are built once as local values and
 * joined into each command's list with operator+, so a command's options keep the order they were
 * concatenated in. The table is built on the first call to commandSpecs and kept for the rest of
 * the program. findCommandSpec, findOption and optionDefault all read through that table with
 * linear searches that return the first match.
 */
#include "base/option_table.h"

#include <algorithm>

namespace keepframe {

namespace {

using Options = std::vector<OptionSpec>;

// Section headings that options are grouped under. Options made without one, such as the top-level
// json switch, carry an empty section.
constexpr std::string_view kCommon = "COMMON EXPORT FLAGS";
constexpr std::string_view kFiltering = "FILTERING AND SELECTION";
constexpr std::string_view kLayout = "OUTPUT LAYOUT AND FORMAT";
constexpr std::string_view kManifests = "MANIFESTS";
constexpr std::string_view kLogging = "LOGGING AND FAILURES";

// Takes the left list by value so it can append to its own copy; the result holds a's options
// first, then b's. For example, Options{albumID} + exportOptions puts --album-id ahead of --out.
Options operator+(Options a, const Options& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A switch: on when given.
OptionSpec sw(std::string_view name, std::string_view help, std::string_view section = {}, char shortName = 0) {
  // The kind is flag, and the placeholder, default, shown default and choices are left empty.
  // shortName defaults to 0 when no letter is given, as for most switches.
  return {name, OptionKind::flag, {}, {}, {}, help, {}, section, shortName};
}

// An option that takes a value; `choices` are what a shell completes.
OptionSpec val(std::string_view name, std::string_view placeholder, std::string_view def, std::string_view help,
               std::vector<std::string_view> choices = {}, std::string_view section = {},
               std::string_view shownDefault = {}) {
  // The default actually used (def) and the text shown as the default are kept apart. --since uses
  // "" but shows "no bound", and --min-size uses "0" but shows "0 (no bound)". An empty
  // shownDefault is passed through unchanged. Short names are always 0 here, so only switches get
  // a letter.
  return {name, OptionKind::value, placeholder, def, shownDefault, help, std::move(choices), section, 0};
}

// Every string passed in is a literal or one of the constexpr section names, so the string_views
// stored in the table refer to static storage and stay valid after this function returns.
std::vector<CommandSpec> buildTable() {
  // Options several commands share, written once.
  const OptionSpec out = val("--out", "<dir>", "", "Destination directory of the backup. Required.", {}, kCommon);
  // Placed in front of exportOptions for export but left out of backup-all, which walks every
  // album instead of one.
  const OptionSpec albumID = val("--album-id", "<id-or-title>", "",
                                 "Album to export (export, photos, diff): an album ID or an exact title.", {}, kCommon);
  // Also part of `backup`, so every maintenance command accepts the same two formats with the same
  // "jsonl" default.
  const OptionSpec manifest = val("--manifest", "<jsonl|sqlite>", "jsonl",
                                  "Manifest format kept in the destination directory.", {"jsonl", "sqlite"}, kManifests);
  const OptionSpec checksum = val("--checksum", "<none|sha256>", "none", "Record a checksum of every exported file.",
                                  {"none", "sha256"}, kManifests);
  // Carries the short letter 'q'. Commands that list `quiet` or `backup` get this one spec.
  const OptionSpec quiet = sw("--quiet", "Print errors and the summary only.", kCommon, 'q');
  // A generic --json with no section. Export and backup-all use their own --json inside
  // exportOptions, with help describing the summary record, instead of this one.
  const OptionSpec json = sw("--json", "Print the result as JSON on standard output.");

  // What export and backup-all share.
  const Options exportOptions = {
      out,
      val("--size", "<pixels>", "1024", "Longest side of preview JPEGs.", {}, kCommon),
      val("--quality", "<1-100>", "85", "JPEG quality of previews.", {}, kCommon),
      sw("--originals", "Export original files instead of previews.", kCommon),
      val("--concurrency", "<n>", "3", "Number of parallel export workers, at most 16.", {}, kCommon),
      val("--retry", "<n>", "0", "Extra attempts for each failed export.", {}, kCommon),
      sw("--dry-run", "List what would be exported and write nothing.", kCommon, 'n'),
      sw("--json", R"(Print a summary record on standard output, in the form {"exported":N,"failed":N,"total":N}.)",
         kCommon),
      sw("--verify", "Run verify on the destination after the export.", kCommon),
      quiet,
      sw("--init",
         "Start a backup in a directory that already holds other files and no keepframe backup; read from the "
         "command line only.",
         kCommon),
      sw("--only-favorites", "Export favorites only.", kFiltering),
      val("--media", "<photos|videos|all>", "photos", "Media types to export.", {"photos", "videos", "all"},
          kFiltering),
      sw("--include-videos", "Export videos and audio too (the same as --media all).", kFiltering),
      val("--since", "<date>", "", "Export only assets created on or after a date, given as YYYY-MM-DD or RFC3339.",
          {}, kFiltering, "no bound"),
      val("--sort", "<oldest|newest>", "oldest", "Export order by creation date.", {"oldest", "newest"}, kFiltering),
      val("--min-size", "<pixels>", "0", "Skip assets with fewer pixels (width x height).", {}, kFiltering,
          "0 (no bound)"),
      val("--max-size", "<pixels>", "0", "Skip assets with more pixels (width x height).", {}, kFiltering,
          "0 (no bound)"),
      val("--format", "<jpeg|heic|png|webp>", "jpeg", "Preview format; the previews' names take its extension.",
          {"jpeg", "heic", "png", "webp"}, kLayout),
      val("--date-template", "<template>", "", "Put files into date folders below each album, such as YYYY/MM/DD.",
          {}, kLayout, "none"),
      val("--sidecar", "<none|xmp|json|xmp,json>", "none", "Write metadata sidecars next to exported files.",
          {"none", "xmp", "json", "xmp,json"}, kLayout),
      val("--xmp-privacy", "<keep|strip-location|strip-address>", "keep",
          "Leave location or address data out of sidecars (strip-location: out of previews too).", {"keep", "strip-location", "strip-address"}, kLayout),
      val("--xmp-keywords", "<album-path|album|none>", "album-path", "Keywords written into XMP sidecars.",
          {"album-path", "album", "none"}, kLayout),
      val("--xmp-rating", "<favorite|none>", "favorite", "Write a five-star rating for favorites.",
          {"favorite", "none"}, kLayout),
      sw("--reverse-geocode", "Add addresses looked up from GPS positions to sidecars.", kLayout),
      sw("--no-preview-metadata", "Write previews without their photo's date, place, camera and description.",
         kLayout),
      sw("--metadata-only", "Write or refresh sidecars of already exported files only; requires --sidecar.", kLayout),
      manifest,
      sw("--no-manifest", "Do not read or write a manifest.", kManifests),
      checksum,
      sw("--log",
         "Write structured export events to the destination (export.log, or the logs table of an SQLite manifest).",
         kLogging),
  };
  // The maintenance commands work on one backup directory.
  const Options backup = {out, manifest, quiet};

  // Each command is listed with its word, usage lines, description and options, and some entries
  // carry extra trailing values. The --exclude-album entry is written out in full because it has
  // OptionKind::repeated, which neither sw nor val produces. Its default is "" and it is shown as
  // "none". A command's word must be unique because findCommandSpec stops at the first match. The
  // words as listed are all distinct.
  return {
      {"albums", {"albums [--json]"}, R"(List user-created albums as "<album-id><TAB><album-title>".)", {json}},
      {"photos",
       {"photos --album-id <id-or-title> [--json]"},
       "List one album's assets (album ID or exact title): ID, filename, cloud state, media type, dimensions, the "
       "creation date when known, the duration of videos, and a trailing * for favorites.",
       {albumID, json}},
      {"tree", {"tree"}, "Print the folder/album hierarchy, indented.", {}, 0, false},
      {"export",
       {"export --album-id <id-or-title> --out <dir> [flags]"},
       "Export one album's previews (default) or originals (--originals).",
       Options{albumID} + exportOptions},
      {"backup-all",
       {"backup-all --out <dir> [flags]"},
       "Walk the folder/album tree and export every album into a matching directory structure; duplicate sibling "
       "names are disambiguated with album IDs.",
       exportOptions + Options{{"--exclude-album", OptionKind::repeated, "<pattern>", "", "none",
                                "Skip albums whose name matches a shell-style pattern; may be given more than once.",
                                {}, kFiltering, 0},
                               sw("--deep", "Also re-hash recorded checksums and export again what no longer matches.")}},
      {"report", {"report --out <dir> [--manifest jsonl|sqlite] [--json]"}, "Print manifest entry and failure counts.",
       backup + Options{json}},
      {"diff",
       {"diff [--album-id <id-or-title>] --out <dir> [--manifest jsonl|sqlite] [--json]"},
       R"(Print album assets missing from the manifest as "<asset-id><TAB><filename>"; without --album-id, every )"
       R"(asset of the library not backed up as "<asset-id><TAB><album><TAB><filename><TAB>new|changed"; exits 2 )"
       "when there are differences.",
       Options{albumID} + backup + Options{json}},
      {"verify",
       {"verify --out <dir> [--manifest jsonl|sqlite] [--json]"},
       "Check that manifest entries point to existing files; missing ones are printed the same way and the exit code "
       "is 2. --sidecar also checks sidecars, --strict checks them strictly, --deep recomputes checksums and says how "
       "many files had none recorded.",
       backup + Options{sw("--sidecar", "Also check the sidecars of every entry."),
                        sw("--strict",
                           "Check sidecars strictly; with --deep, fail when a file has no recorded checksum."),
                        sw("--deep", "Recompute checksums and compare them with the manifest."), json,
                        sw("--repair", "Export again, from the library, exactly the assets found damaged."),
                        sw("--originals", "With --repair: the backup holds originals.")}},
      {"manifest",
       {"manifest repair --out <dir> [--manifest jsonl|sqlite] [--checksum sha256] [--dry-run] [--json]"},
       "Salvage a damaged manifest (the damaged file is kept beside it), then fill missing size and checksum data from "
       "the files on disk.",
       backup + Options{checksum, sw("--dry-run", "Say what would be repaired and change nothing.", {}, 'n'), json},
       1},
      {"cleanup",
       {"cleanup --out <dir> [--manifest jsonl|sqlite] [--dry-run] [--json]"},
       "Remove files the manifest does not reference.",
       backup + Options{sw("--dry-run", "List what would be removed and remove nothing.", {}, 'n'), json}},
      {"restore",
       {"restore --out <dir> --to <dir> [--album-id <id-or-title>] [--manifest jsonl|sqlite] [--dry-run] [--json]"},
       "Put a backup's files back into a library tree under --to: each original under its own name in its album's "
       "directory, with its extra files and modification times; never replaces a file, skips what is already there, "
       "exits 2 when anything could not be restored.",
       backup + Options{val("--to", "<dir>", "", "Directory to restore the library into."), albumID,
                        sw("--dry-run", "List what would be restored and write nothing.", {}, 'n'), json}},
      {"doctor",
       {"doctor [--out <dir>] [--manifest jsonl|sqlite] [--json]"},
       "Check Photos access and, with --out, backup health, without changing any data.",
       backup + Options{json}},
      {"retry-failed",
       {"retry-failed --out <dir>", "retry-failed --out <dir> --clear-on-success"},
       "Retry the assets recorded in failures.jsonl.",
       Options{out, quiet, sw("--clear-on-success", "Remove the records of the assets that now succeeded.")}},
      {"failures",
       {"failures list --out <dir> [--json]", "failures clear --out <dir>"},
       "List or clear the deduplicated failure records.",
       {out, quiet, json},
       1},
      {"sidecar",
       {"sidecar inspect <file.xmp> [--json]"},
       "Read a generated XMP sidecar.",
       {sw("--json", "Print the sidecar's fields as JSON.")},
       2},
      {"status",
       {"status --out <dir> [--json]"},
       "Show the manifest type, entry count and failure count, and when the library can be read the number of its "
       "assets not backed up.",
       backup + Options{json}},
  };
}

}  // namespace

// A function-local static, so the table is built once, on first use. The language makes that first
// build happen once even when threads race. Pointers returned by the lookups below stay valid for
// the rest of the program.
const std::vector<CommandSpec>& commandSpecs() {
  static const std::vector<CommandSpec> table = buildTable();
  return table;
}

// Exact, case-sensitive match on the command word by a linear scan of the sixteen entries. Returns
// nullptr for an unknown word or an empty one.
const CommandSpec* findCommandSpec(std::string_view word) {
  const auto& table = commandSpecs();
  auto found = std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) { return c.word == word; });
  return found == table.end() ? nullptr : &*found;
}

// Compares only the option's long name, dashes included. "--quiet" finds the quiet spec, while
// "quiet" or "-q" return nullptr because short letters are not consulted. When a list repeats a
// name, the earlier spec wins.
const OptionSpec* findOption(const CommandSpec& command, std::string_view name) {
  auto found = std::find_if(command.options.begin(), command.options.end(),
                            [&](const OptionSpec& o) { return o.name == name; });
  return found == command.options.end() ? nullptr : &*found;
}

// Returns the default of the first command, in table order, that lists the option. For example,
// "--manifest" first appears in export (albums, photos and tree lack it), giving "jsonl". "--size"
// gives "1024". This holds only while commands sharing an option agree on its default. Switches
// give their empty default.
std::string_view optionDefault(std::string_view name) {
  for (const CommandSpec& command : commandSpecs()) {
    if (const OptionSpec* option = findOption(command, name)) return option->def;
  }
  // An option no command has also yields an empty view, the same result as an option whose default
  // is empty.
  return {};
}

}  // namespace keepframe
