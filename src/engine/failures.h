#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "base/file_system.h"
#include "base/fs.h"
#include "engine/export_plan.h"
#include "engine/selection.h"
#include "maintenance/failure_list.h"

// Writing the failure list of a backup (failures.jsonl in its root; the
// record and its reading live with the maintenance commands, which read it
// too).
namespace keepframe {

// Rewrites the list of `dir` (0644, the directory made 0755 when missing).
// The records go to a temporary file in the same directory that is flushed
// and then renamed over the list, so an interrupted write never loses the
// list; the directory is flushed last.
Result<void> saveFailures(FileSystem& fs, const std::string& dir, const FailureMap& failures);

// What `plan` exports: originals, or previews of its size, quality and format.
ExportKind exportKindOf(const ExportPlan& plan);

// The failure list of one backup for the length of a run. The list is read
// once, at the first failure; each failure then costs one line appended to
// the file (the reader lets a later line for an ID replace an earlier one),
// and compact() rewrites the file once, one line per asset. Whenever the run
// stops, the file reads back with every failure whose line was written:
// appends only add lines, and the rewrite replaces the file with one rename.
//
// A write that fails does not stop the run: the object remembers the first
// such error and which assets have no up-to-date record in the file (an
// appended line counts once the rewrite has flushed the list). A list
// that exists but cannot be read is left alone rather than overwritten.
// Not thread-safe: the collecting thread owns it.
class FailureList {
 public:
  // The list of the backup root `dir`, read and written through `fs`;
  // nothing is read or written yet.
  FailureList(FileSystem& fs, std::string dir);
  FailureList(const FailureList&) = delete;
  FailureList& operator=(const FailureList&) = delete;
  // Leaves the file as it is, appended lines included; compact() first for
  // one line per asset.
  ~FailureList() = default;

  // Records a failure of `pa`: the latest error, time, path and album, what
  // the export was to make (`kind`, so that a retry makes the same), and
  // one more attempt.
  void record(const pendingAsset& pa, const Error& err, const ExportKind& kind = {});
  // Drops the record of `id` (an asset now in the backup) at the next
  // compact(); nothing is written before then. Does nothing when the asset
  // has no record.
  void resolve(const std::string& id);
  // Rewrites the file with one line per asset when anything was recorded
  // since the last rewrite.
  void compact();

  // The list as it stands: what was read plus what was recorded.
  const FailureMap& entries() const { return failures_; }
  // Reads the file, once; record() and resolve() read it when they must.
  void load();
  // The first write that failed (append, flush, rename), or why an
  // existing list could not be read.
  const std::optional<Error>& firstError() const { return firstError_; }
  // How many failed assets have no up-to-date record in the file.
  int64_t unrecorded() const { return static_cast<int64_t>(unsaved_.size()); }

 private:
  Result<void> append(const failureEntry& entry);
  void remember(const Error& err);

  FileSystem& fs_;
  std::string dir_;
  bool loaded_ = false;
  bool readable_ = true;  // false: an existing list that must not be replaced
  FailureMap failures_;
  fs::File file_;             // open for appending once the first line is due
  bool needNewline_ = false;  // the file may end in a torn line
  bool dirty_ = false;        // recorded since the last rewrite
  std::set<std::string> unsaved_;
  std::set<std::string> unflushed_;  // appended since the last rewrite flushed the list
  std::optional<Error> firstError_;
};

}  // namespace keepframe
