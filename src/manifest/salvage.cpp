/*
 * Recovers what can still be read from a damaged manifest without writing anything. JSON lines are
 * scanned in file order, each good line's record replacing earlier ones for its ID; SQLite files
 * go to the read-only row-by-row salvage.
 */
#include "manifest/salvage.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "base/fs.h"
#include "base/json_reader.h"
#include "base/text.h"
#include "manifest/jsonl/line.h"
#include "manifest/sqlite/read_only.h"

namespace keepframe::manifest {

using jsonl::decodeLine;
using jsonl::EntryView;
using jsonl::entryOf;

namespace {

// The "id" of a line that does not decode, where its text is still there
// (a torn line keeps its beginning): the first "id" key with a string
// value free of escapes.
std::optional<std::string> idOfDamagedLine(std::string_view line) {
  for (size_t at = 0; (at = line.find('"', at)) != std::string_view::npos; ++at) {
    std::string_view rest = line.substr(at);
    // Matches an "id" key in either case; the quote search moves one past each quote it finds, so
    // keys and values are both tried.
    if (rest.size() < 4 || (rest[1] != 'i' && rest[1] != 'I') || (rest[2] != 'd' && rest[2] != 'D') || rest[3] != '"') {
      continue;
    }
    rest = trimWhiteSpace(rest.substr(4));
    if (!rest.starts_with(':')) continue;
    rest = trimWhiteSpace(rest.substr(1));
    if (!rest.starts_with('"')) continue;
    rest.remove_prefix(1);
    const size_t end = rest.find_first_of("\\\"");
    // Gives up on the whole line, not just this key, when an escape, no closing quote or an empty
    // value follows.
    if (end == std::string_view::npos || rest[end] != '"' || end == 0) return std::nullopt;
    return std::string(rest.substr(0, end));
  }
  return std::nullopt;
}

// Every line of the JSON-lines file that decodes.
Result<Salvage> salvageLines(const std::string& path) {
  auto content = fs::readFile(path);
  if (!content) return content.error();
  JsonParser parser;
  std::vector<ExtraFile> extraFiles;
  EntryMap entries;
  std::set<std::string> lostIDs;
  int64_t lostWithoutID = 0;
  std::string_view rest = *content;
  while (!rest.empty()) {
    // npos becomes rest.size() for a final line without "\n"; the min below keeps the prefix
    // removal within bounds.
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view text = trimWhiteSpace(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (text.empty()) continue;
    if (std::optional<EntryView> entry = decodeLine(parser, text, extraFiles)) {
      Entry e = entryOf(*entry);
      lostIDs.erase(e.ID);
      std::string id = e.ID;
      entries.insert_or_assign(std::move(id), std::move(e));
    } else if (auto id = idOfDamagedLine(text)) {
      // A damaged line overrides any earlier good record of its ID, but a later good line restores
      // the entry and clears it from lostIDs.
      entries.erase(*id);
      lostIDs.insert(*id);
    } else {
      ++lostWithoutID;
    }
  }
  Salvage salvage;
  salvage.entries = std::move(entries);
  // Each distinct damaged ID counts once, each damaged line without a readable ID counts on its
  // own, and the set keeps lostIDs sorted.
  salvage.lost = lostWithoutID + static_cast<int64_t>(lostIDs.size());
  salvage.lostIDs.assign(lostIDs.begin(), lostIDs.end());
  return salvage;
}

}  // namespace

Result<Salvage> SalvageManifestFile(const Adapter& a, const std::string& path) {
  if (a.Format() == "jsonl") return salvageLines(path);
  if (a.Format() == "sqlite") return sqlite::salvageDatabaseFile(path);
  return errorf("no salvage for {} manifests", a.Format());
}

}  // namespace keepframe::manifest
