#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "engine/selection.h"

// The failure list of a backup, failures.jsonl in its root: one record per
// failed asset with its latest error and how often it failed.
namespace keepframe {

struct failureEntry {
  std::string ID;        // "id": the library asset identifier, the list's key
  std::string Filename;  // "filename": the asset's file name in the library
  std::string Album;     // "album": the album label of the run
  std::string Path;      // "path": the destination directory as used
  std::string Error;     // "error": text of the last error
  int64_t FailedAt = 0;  // "failed_at": Unix seconds of the last failure
  int64_t Attempts = 0;  // "attempts": failures recorded, 1 or more

  bool operator==(const failureEntry&) const = default;
};

// Every key, always, in field order.
void writeJson(JsonWriter& w, const failureEntry& e);
// Keys match regardless of letter case; unknown keys are ignored.
Result<void> readJson(const JsonValue& v, failureEntry& out);

// ID -> record; iteration is in byte order of the IDs, the order of the file.
using failureMap = std::map<std::string, failureEntry>;

std::string failuresPath(const std::string& dir);

// The list of `dir`. Never fails: an unreadable or missing file is an empty
// list; blank, undecodable and ID-less lines are skipped; a later line
// replaces an earlier one with the same ID.
failureMap loadFailures(const std::string& dir);

// Rewrites the list of `dir` (0644, the directory made 0755 when missing).
// The records go to a temporary file in the same directory that is then
// renamed over the list, so an interrupted write never loses the list.
Result<void> saveFailures(const std::string& dir, const failureMap& failures);

// Records a failure of `pa` in the list of its backup root (`dir` when the
// pending asset has no root): the latest error, time, path and album, and
// one more attempt. A failed save is ignored; the run goes on.
void appendFailure(const std::string& dir, const pendingAsset& pa, const Error& err);

}  // namespace keepframe
