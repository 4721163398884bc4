/*
 * Maps each command word to its bare switches and its value-taking options, and rejects a switch
 * written with "=value"; a command word missing from the table gets empty lists and so never fails
 * the check.
 */
#include "cli/option_words.h"

#include <algorithm>
#include <map>

#include "base/quote.h"

namespace keepframe {
namespace {

// What export and backup-all share, and `extra` value options of one of them.
OptionWords exportWords(std::string_view extra) {
  // The extra option leads the value list; everything else is identical for export and backup-all.
  return {
      {"--originals", "--include-videos", "--no-manifest", "--log", "--dry-run", "--only-favorites", "--json",
       "--verify", "--metadata-only", "--reverse-geocode", "--no-preview-metadata"},
      {extra, "--out", "--manifest", "--sort", "--size", "--quality", "--concurrency", "--since", "--media",
       "--format", "--sidecar", "--checksum", "--xmp-privacy", "--xmp-keywords", "--xmp-rating", "--retry",
       "--min-size", "--max-size", "--date-template"},
  };
}

const std::map<std::string_view, OptionWords>& table() {
  // Built once, on first use. The lists are per command, so one word can be a value option for one
  // command and a switch for another, as --sidecar is for export and verify.
  static const std::map<std::string_view, OptionWords> words = {
      {"photos", {{}, {"--album-id"}}},
      {"export", exportWords("--album-id")},
      {"backup-all", exportWords("--exclude-album")},
      {"report", {{}, {"--out", "--manifest"}}},
      {"status", {{"--json"}, {"--out", "--manifest"}}},
      {"diff", {{}, {"--album-id", "--out", "--manifest"}}},
      {"verify", {{"--sidecar", "--strict", "--deep"}, {"--out", "--manifest"}}},
      {"manifest", {{"--dry-run"}, {"--out", "--manifest", "--checksum"}}},
      {"cleanup", {{"--dry-run"}, {"--out", "--manifest"}}},
      {"doctor", {{"--json"}, {"--out", "--manifest"}}},
      {"retry-failed", {{"--clear-on-success"}, {"--out"}}},
      {"failures", {{}, {"--out"}}},
      {"sidecar", {{"--json"}, {}}},
  };
  return words;
}

bool contains(const std::vector<std::string_view>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

const OptionWords& optionWordsOf(std::string_view command) {
  static const OptionWords none;
  auto found = table().find(command);
  return found == table().end() ? none : found->second;
}

std::optional<Error> checkSwitchValues(std::string_view command, const std::vector<std::string>& args) {
  const OptionWords& words = optionWordsOf(command);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (contains(words.values, arg)) {
      // Skips the next word whatever it is, so in "--out --dry-run=yes" the second word is taken
      // as the directory; a value option given last just ends the loop.
      ++i;  // its value
      continue;
    }
    const size_t eq = arg.find('=');
    // Only the text before the first '=' is matched: "--dry-run=yes" gives "--dry-run", a switch,
    // so an error; "--out=dir" gives "--out", not a switch, so it passes.
    if (eq == std::string::npos || !contains(words.switches, std::string_view(arg).substr(0, eq))) continue;
    return Error{arg.substr(0, eq) + " takes no value, got " + quote(arg)};
  }
  return std::nullopt;
}

}  // namespace keepframe
