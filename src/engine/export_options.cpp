/*
 * Turns the command-line options shared by `export` and `backup-all` into one validated
 * exportOptions. Plain flags are read first and cannot fail; each named choice is then matched
 * against a fixed table of spellings, and the first bad value ends the reading with an Error
 * naming the option and quoting its text. The rules that span options (--metadata-only needing a
 * sidecar, the date template's shape) come next, and the three counts come last.
 * parseExportOptions wraps the same reading for callers that only print the problem.
 */
#include "engine/export_options.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "base/backup_names.h"
#include "base/quote.h"
#include "sidecar/sidecar_paths.h"

namespace keepframe {

namespace {

// The value named `text`, or nothing when the text names none of them.
template <class Value, size_t N>
std::optional<Value> oneOf(std::string_view text, const std::array<std::pair<std::string_view, Value>, N>& names) {
  // Exact, case-sensitive comparison: "JPEG" or " jpeg" names nothing and becomes the caller's
  // problem.
  for (const auto& [name, value] : names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, MediaSelection>, 3> kMedia{
    {{"photos", MediaSelection::photos}, {"videos", MediaSelection::videos}, {"all", MediaSelection::all}}};
// previewFormatName searches this table in reverse, so each format must appear once, under the
// name the bridge expects.
constexpr std::array<std::pair<std::string_view, PreviewFormat>, 4> kFormats{{{"jpeg", PreviewFormat::jpeg},
                                                                              {"heic", PreviewFormat::heic},
                                                                              {"png", PreviewFormat::png},
                                                                              {"webp", PreviewFormat::webp}}};
constexpr std::array<std::pair<std::string_view, ChecksumMode>, 2> kChecksums{
    {{"none", ChecksumMode::none}, {"sha256", ChecksumMode::sha256}}};
constexpr std::array<std::pair<std::string_view, XmpPrivacy>, 3> kPrivacy{{{"keep", XmpPrivacy::keep},
                                                                          {"strip-location", XmpPrivacy::stripLocation},
                                                                          {"strip-address", XmpPrivacy::stripAddress}}};
constexpr std::array<std::pair<std::string_view, XmpKeywords>, 3> kKeywords{
    {{"album-path", XmpKeywords::albumPath}, {"album", XmpKeywords::album}, {"none", XmpKeywords::none}}};
// A yes/no choice spelled as words: "favorite" sets rateFavorites, "none" clears it.
constexpr std::array<std::pair<std::string_view, bool>, 2> kRating{{{"favorite", true}, {"none", false}}};

std::string_view trimBlanks(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  // " xmp " gives start 1 and last non-blank 3, so substr(1, 3) is "xmp"; an all-blank text gives
  // an empty view.
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// "none", or a comma-separated list of xmp and json.
bool validSidecar(std::string_view value) {
  if (value == "none") return true;
  while (true) {
    // For "xmp, json" the first part trims to "xmp"; the prefix through the comma is dropped, and
    // " json" trims to "json" with no comma left, so it is valid. An empty part ("xmp,") or "none"
    // inside a list fails, but a repeated "xmp,xmp" passes.
    size_t comma = value.find(',');
    std::string_view part = trimBlanks(value.substr(0, comma));
    if (part != "xmp" && part != "json") return false;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// A non-negative whole integer, when given at all.
Result<int64_t> readCount(const Args& args, std::string_view name) {
  std::string text = optionValue(args, name);
  // An absent option counts as zero.
  if (text.empty()) return int64_t{0};
  auto value = parseStrictInt(text);
  // Text that is not a strict integer and negative values such as "-1" are both refused with the
  // same message.
  if (!value || *value < 0) {
    return Error{optionProblem(args, name, fmt::format("{} must be a non-negative integer, got {}", name, quote(text)))};
  }
  return *value;
}

// What is wrong with a --date-template, if anything. Its folders go below
// the album's directory, or below --out itself for `export`: one that climbs
// (a ".." folder) or starts at the file system's root would place files
// outside the backup, where the manifest cannot record them, and one that
// begins with a name the backup uses for itself would take its place.
std::optional<std::string> dateTemplateProblem(std::string_view tmpl) {
  // Refused before splitting, since a leading slash would otherwise only produce an empty first
  // element.
  if (tmpl.starts_with('/')) return "must name folders inside --out";
  bool first = true;
  while (!tmpl.empty()) {
    size_t slash = tmpl.find('/');
    std::string_view element = tmpl.substr(0, slash);
    tmpl.remove_prefix(slash == std::string_view::npos ? tmpl.size() : slash + 1);
    // Empty elements from "a//b" or a trailing slash, and "." ones, are skipped without clearing
    // `first`, so "./<backup name>" is still caught.
    if (element.empty() || element == ".") continue;
    if (element == "..") return "must name folders inside --out";
    // Only the first real folder is checked; the backup's own names deeper down stay under a
    // folder of the user's.
    if (first && isBackupOwnName(element)) return "must not begin with a name the backup uses for itself";
    first = false;
  }
  return std::nullopt;
}

// One named choice of the command line: the value it names, or the
// problem "<what>, got <quoted text>".
template <class Value, size_t N>
Result<Value> choice(const Args& args, std::string_view name,
                     const std::array<std::pair<std::string_view, Value>, N>& names, const char* what) {
  const std::string text = optionValue(args, name);
  if (auto value = oneOf(text, names)) return *value;
  return Error{optionProblem(args, name, fmt::format("{}, got {}", what, quote(text)))};
}

}  // namespace

std::string_view previewFormatName(PreviewFormat format) {
  for (const auto& [name, value] : kFormats) {
    if (value == format) return name;
  }
  // Reached only for a value absent from kFormats.
  return "jpeg";
}

std::optional<PreviewFormat> previewFormatNamed(std::string_view name) { return oneOf(name, kFormats); }

Result<exportOptions> readExportOptions(const Args& args) {
  exportOptions opts;
  opts.dryRun = hasFlag(args, "--dry-run");
  opts.onlyFavorites = hasFlag(args, "--only-favorites");
  opts.jsonOut = hasFlag(args, "--json");
  opts.verify = hasFlag(args, "--verify");
  opts.metadataOnly = hasFlag(args, "--metadata-only");
  // The flag turns the setting off, so the default is true.
  opts.previewMetadata = !hasFlag(args, "--no-preview-metadata");
  opts.sidecars.reverseGeocode = hasFlag(args, "--reverse-geocode");
  opts.dateTemplate = flagVal(args, "--date-template");

  // Checked in this order; the first problem is the one reported.
  auto media = choice(args, "--media", kMedia, "--media must be photos, videos, or all");
  if (!media) return media.error();
  opts.media = *media;
  auto format = choice(args, "--format", kFormats,
                       "--format must be jpeg, heic, png, or webp");
  if (!format) return format.error();
  opts.format = *format;
  const std::string sidecar = optionValue(args, "--sidecar");
  if (!validSidecar(sidecar)) {
    return Error{optionProblem(args, "--sidecar",
                               fmt::format("--sidecar must be none, xmp, json, or xmp,json, got {}", quote(sidecar)))};
  }
  opts.sidecars.xmp = sidecarEnabled(sidecar, "xmp");
  opts.sidecars.json = sidecarEnabled(sidecar, "json");
  auto checksum = choice(args, "--checksum", kChecksums, "--checksum must be none or sha256");
  if (!checksum) return checksum.error();
  opts.checksum = *checksum;
  auto privacy = choice(args, "--xmp-privacy", kPrivacy,
                        "--xmp-privacy must be keep, strip-location, or strip-address");
  if (!privacy) return privacy.error();
  opts.sidecars.privacy = *privacy;
  auto keywords = choice(args, "--xmp-keywords", kKeywords,
                         "--xmp-keywords must be album-path, album, or none");
  if (!keywords) return keywords.error();
  opts.sidecars.keywords = *keywords;
  auto rating = choice(args, "--xmp-rating", kRating,
                       "--xmp-rating must be favorite or none");
  if (!rating) return rating.error();
  opts.sidecars.rateFavorites = *rating;

  // Checked only after every choice has been read, so a bad --sidecar or --format is reported
  // before this rule.
  if (opts.metadataOnly && !opts.sidecars.any()) {
    return Error{"--metadata-only requires --sidecar xmp, json, or xmp,json"};
  }
  if (auto problem = dateTemplateProblem(opts.dateTemplate)) {
    return Error{optionProblem(args, "--date-template",
                               fmt::format("--date-template {}, got {}", *problem, quote(opts.dateTemplate)))};
  }
  // Each pair points into opts, so one loop fills --retry, --min-size and --max-size in that
  // order, stopping at the first bad count.
  for (auto [name, count] : {std::pair{"--retry", &opts.retry}, std::pair{"--min-size", &opts.minSize},
                             std::pair{"--max-size", &opts.maxSize}}) {
    auto value = readCount(args, name);
    if (!value) return value.error();
    *count = *value;
  }
  return opts;
}

std::optional<exportOptions> parseExportOptions(const Args& args, std::ostream& err) {
  auto opts = readExportOptions(args);
  if (!opts) {
    // readExportOptions leaves the prefix off, so it is added only here.
    err << "error: " << opts.error().message << "\n";
    return std::nullopt;
  }
  return std::move(*opts);
}

}  // namespace keepframe
