#include "engine/export_options.h"

#include <string_view>
#include <vector>

#include "base/backup_names.h"
#include "base/quote.h"

namespace keepframe {

namespace {

bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (std::string_view candidate : allowed) {
    if (value == candidate) return true;
  }
  return false;
}

std::string_view trimBlanks(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

std::vector<std::string_view> commaParts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    parts.push_back(trimBlanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// "none", or a comma-separated list of xmp and json.
bool validSidecar(std::string_view value) {
  if (value == "none") return true;
  std::vector<std::string_view> parts = commaParts(value);
  for (std::string_view part : parts) {
    if (part != "xmp" && part != "json") return false;
  }
  return true;
}

// A non-negative whole integer, when given at all.
bool readCount(const Args& args, std::string_view name, int64_t& out, std::ostream& err) {
  std::string text = flagVal(args, name);
  if (text.empty()) return true;
  auto value = parseStrictInt(text);
  if (!value || *value < 0) {
    err << "error: " << name << " must be a non-negative integer, got " << quote(text) << "\n";
    return false;
  }
  out = *value;
  return true;
}

// What is wrong with a --date-template, if anything. Its folders go below
// the album's directory, or below --out itself for `export`: one that climbs
// (a ".." folder) or starts at the file system's root would place files
// outside the backup, where the manifest cannot record them, and one that
// begins with a name the backup uses for itself would take its place.
std::optional<std::string> dateTemplateProblem(std::string_view tmpl) {
  if (tmpl.starts_with('/')) return "must name folders inside --out";
  bool first = true;
  while (!tmpl.empty()) {
    size_t slash = tmpl.find('/');
    std::string_view element = tmpl.substr(0, slash);
    tmpl.remove_prefix(slash == std::string_view::npos ? tmpl.size() : slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") return "must name folders inside --out";
    if (first && isBackupOwnName(element)) return "must not begin with a name the backup uses for itself";
    first = false;
  }
  return std::nullopt;
}

}  // namespace

std::optional<exportOptions> parseExportOptions(const Args& args, std::ostream& err) {
  exportOptions opts;
  opts.dryRun = hasFlag(args, "--dry-run");
  opts.onlyFavorites = hasFlag(args, "--only-favorites");
  opts.media = flagValWithDefault(args, "--media", "photos");
  opts.jsonOut = hasFlag(args, "--json");
  opts.verify = hasFlag(args, "--verify");
  opts.format = flagValWithDefault(args, "--format", "jpeg");
  opts.sidecar = flagValWithDefault(args, "--sidecar", "none");
  opts.checksum = flagValWithDefault(args, "--checksum", "none");
  opts.xmpPrivacy = flagValWithDefault(args, "--xmp-privacy", "keep");
  opts.xmpKeywords = flagValWithDefault(args, "--xmp-keywords", "album-path");
  opts.xmpRating = flagValWithDefault(args, "--xmp-rating", "favorite");
  opts.metadataOnly = hasFlag(args, "--metadata-only");
  opts.reverseGeocode = hasFlag(args, "--reverse-geocode");
  opts.dateTemplate = flagVal(args, "--date-template");

  struct Check {
    bool ok;
    const char* message;
    const std::string* value;
  };
  const Check checks[] = {
      {oneOf(opts.media, {"photos", "videos", "all"}), "--media must be photos, videos, or all", &opts.media},
      {oneOf(opts.format, {"jpeg", "heic", "png", "webp"}), "--format must be jpeg, heic, png, or webp", &opts.format},
      {validSidecar(opts.sidecar), "--sidecar must be none, xmp, json, or xmp,json", &opts.sidecar},
      {oneOf(opts.checksum, {"none", "sha256"}), "--checksum must be none or sha256", &opts.checksum},
      {oneOf(opts.xmpPrivacy, {"keep", "strip-location", "strip-address"}),
       "--xmp-privacy must be keep, strip-location, or strip-address", &opts.xmpPrivacy},
      {oneOf(opts.xmpKeywords, {"album-path", "album", "none"}), "--xmp-keywords must be album-path, album, or none",
       &opts.xmpKeywords},
      {oneOf(opts.xmpRating, {"favorite", "none"}), "--xmp-rating must be favorite or none", &opts.xmpRating},
  };
  for (const Check& check : checks) {
    if (!check.ok) {
      err << "error: " << check.message << ", got " << quote(*check.value) << "\n";
      return std::nullopt;
    }
  }
  if (opts.metadataOnly && opts.sidecar == "none") {
    err << "error: --metadata-only requires --sidecar xmp, json, or xmp,json\n";
    return std::nullopt;
  }
  if (auto problem = dateTemplateProblem(opts.dateTemplate)) {
    err << "error: --date-template " << *problem << ", got " << quote(opts.dateTemplate) << "\n";
    return std::nullopt;
  }
  if (!readCount(args, "--retry", opts.retry, err) || !readCount(args, "--min-size", opts.minSize, err) ||
      !readCount(args, "--max-size", opts.maxSize, err)) {
    return std::nullopt;
  }
  return opts;
}

}  // namespace keepframe
